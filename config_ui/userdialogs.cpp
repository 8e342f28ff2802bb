#include "userdialogs.h"

#include <QFileDialog>
#include <QMessageBox>

void QtUserDialogs::showMessage(QWidget* parent, const QString& title, const QString& text,
                                Icon icon) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
        case Icon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool QtUserDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QString QtUserDialogs::chooseFile(QWidget* parent, const FileDialogSettings& settings) {
    QFileDialog dialog(parent, settings.title);
    const bool save = settings.kind == FileDialogSettings::Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The save dialog replaces an existing file without asking; the open dialog accepts
    // only an existing file when mustExist is set.
    dialog.setFileMode(settings.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (save) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    dialog.setNameFilters(FilterLines(settings.filter));
    if (!settings.proposedName.isEmpty()) {
        dialog.selectFile(settings.proposedName);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

QStringList FilterLines(const QList<UserDialogs::FilterChoice>& filter) {
    QStringList lines;
    for (const auto& choice : filter) {
        // The description already names its pattern in brackets, as the dialog expects.
        lines << (choice.description.contains(QLatin1Char('('))
                      ? choice.description
                      : choice.description + QStringLiteral(" (") + choice.pattern +
                            QStringLiteral(")"));
    }
    return lines;
}
