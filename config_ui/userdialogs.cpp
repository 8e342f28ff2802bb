// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/userdialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <memory>

namespace config_ui {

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
    QFileDialog dialog(parent);
    PrepareFileDialog(dialog, settings);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

namespace {

// The extension a pattern such as "*.dat" gives a typed name without one; none for "*.*".
QString SuffixOfPattern(const QString& pattern) {
    if (!pattern.startsWith(QStringLiteral("*."))) {
        return {};
    }
    const QString suffix = pattern.mid(2);
    return suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? QString()
                                                                                  : suffix;
}

}  // namespace

void PrepareFileDialog(QFileDialog& dialog, const UserDialogs::FileDialogSettings& settings) {
    using Settings = UserDialogs::FileDialogSettings;
    dialog.setWindowTitle(settings.title);
    const bool save = settings.kind == Settings::Kind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The save dialog replaces an existing file without asking; the open dialog accepts
    // only an existing file when mustExist is set.
    dialog.setFileMode(settings.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (save) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    if (!settings.folder.isEmpty()) {
        dialog.setDirectory(settings.folder);
    }
    const QStringList lines = FilterLines(settings.filter);
    dialog.setNameFilters(lines);
    // A name typed without an extension takes the one of the chosen choice ("Mine" is saved
    // as "Mine.dat" while "*.dat" is chosen, as "Mine" under "*.*").
    if (save && !settings.filter.isEmpty()) {
        dialog.setDefaultSuffix(SuffixOfPattern(settings.filter.front().pattern));
    }
    // "*.*" stands for every file, as its description says; here it would match only names
    // with a dot, hiding a configuration saved without an extension. Choosing it shows every
    // file (the text of the choice stays as it is). In the save dialog the choice would also
    // turn the extension of the typed name into "*" ("Dash.dat" into "Dash.*"): the name is
    // kept as it was.
    auto* nameEdit = save ? dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    auto nameBefore = std::make_shared<QString>();
    auto nameNow = std::make_shared<QString>();
    if (nameEdit != nullptr) {
        QObject::connect(nameEdit, &QLineEdit::textChanged, &dialog,
                         [nameBefore, nameNow](const QString& text) {
                             *nameBefore = *nameNow;
                             *nameNow = text;
                         });
    }
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog, lines, filter = settings.filter, nameEdit, nameBefore](const QString& chosen) {
            const qsizetype i = lines.indexOf(chosen);
            if (i < 0) {
                return;
            }
            if (dialog.acceptMode() == QFileDialog::AcceptSave) {
                dialog.setDefaultSuffix(SuffixOfPattern(filter[i].pattern));
            }
            if (filter[i].pattern != QStringLiteral("*.*")) {
                return;
            }
            if (auto* model = dialog.findChild<QFileSystemModel*>()) {
                model->setNameFilters({QStringLiteral("*")});
            }
            if (nameEdit != nullptr && nameEdit->text().endsWith(QStringLiteral(".*"))) {
                nameEdit->setText(*nameBefore);
            }
        });
    if (!settings.proposedName.isEmpty()) {
        dialog.selectFile(settings.proposedName);
    }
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

}  // namespace config_ui
