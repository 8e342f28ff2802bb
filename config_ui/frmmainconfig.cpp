// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/frmmainconfig.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTabWidget>

#include "config/checks.h"
#include "config_ui/controllayout.h"
#include "config_ui/picklist.h"
#include "dashpreview/dotmatrixlabel.h"
#include "dashpreview/svgpicture.h"

namespace config_ui {

namespace {

using config::ToolVariant;

// Ties the editor's lists, tabs and buttons to loads, stores and preview drawing. A choice in
// either number list ends in LoadControlsFromTables, so the entry being left has to be stored
// before that: when the list opens, through closedChoice, or in selectQuadrant. Because select()
// raises clicked(), setting a selection from code runs a full load, which start-up, import and
// quadrant clicks rely on. m_loading holds the preview back while a load fills the controls.
const QStringList kQuadrantNames{
    QStringLiteral("Quadrant #1, top left"), QStringLiteral("Quadrant #2, bottom left"),
    QStringLiteral("Quadrant #3, top right"), QStringLiteral("Quadrant #4, bottom right")};
// Has to match the number of entries in kQuadrantNames, since showAllQuadrants uses 3 down to 0 as
// list indices.
constexpr int kQuadrants = 4;

}  // namespace

// The editors and the preview take m_c, and members are initialised in the order the class
// declares them, so m_c has to stay declared ahead of them.
frmMainConfig::frmMainConfig(config::ConfigTables& tables, ToolVariant variant,
                             UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_tables(tables),
      m_variant(variant),
      m_dialogs(dialogs),
      m_c(BuildEditorControls(*this, variant)),
      m_channels(tables, m_c),
      m_display(tables, variant, m_c),
      m_preview(tables, variant, m_c),
      m_files(tables, dialogs) {
    // Handlers come first: startUp loads the page and the channel only through the clicked() that
    // select() raises.
    connectHandlers();
    startUp();
}

QString frmMainConfig::caption(ToolVariant variant) {
    return variant == ToolVariant::Quadrant ? QStringLiteral("LUMO Configuration Tool")
                                            : QStringLiteral("ORVEL Configuration Tool");
}

void frmMainConfig::connectHandlers() {
    connect(m_c.NumberOfVars, &QTabWidget::currentChanged, this, [this] {
        StoreControlsToTables();
        LoadControlsFromTables();
    });

    connect(m_c.ChannelNumberCmbo, &PickList::droppedDown, this,
            &frmMainConfig::rebuildChannelList);
    connect(m_c.ChannelNumberCmbo, &PickList::clicked, this,
            &frmMainConfig::LoadControlsFromTables);
    // The list already shows the new entry here, so the boxes must go to the previous index.
    // Moving from channel 2 to 3 with an arrow key stores into 2, then clicked() loads 3; storing
    // at the current index would overwrite channel 3 with the texts of 2.
    connect(m_c.ChannelNumberCmbo, &PickList::closedChoice, this, [this](int previous) {
        storeControls(previous, m_c.DisplayNumberCombo->currentIndex());
    });

    // Storing on opening is enough for a choice from the open list, whose clicked() then only
    // loads.
    connect(m_c.DisplayNumberCombo, &PickList::droppedDown, this,
            &frmMainConfig::StoreControlsToTables);
    connect(m_c.DisplayNumberCombo, &PickList::clicked, this,
            &frmMainConfig::LoadControlsFromTables);
    connect(m_c.DisplayNumberCombo, &PickList::closedChoice, this, [this](int previous) {
        storeControls(m_c.ChannelNumberCmbo->currentIndex(), previous);
    });

    connect(&m_channels, &ChannelEditor::previewNeeded, this, &frmMainConfig::RenderPreview);
    connect(&m_display, &DisplayEditor::previewNeeded, this, &frmMainConfig::RenderPreview);

    connect(m_c.SaveConfigBtn, &QPushButton::clicked, this, &frmMainConfig::saveConfiguration);
    connect(m_c.ImportBtn, &QPushButton::clicked, this, &frmMainConfig::importConfiguration);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, this,
            [this] { pressButton(m_c.SaveConfigBtn); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this,
            [this] { pressButton(m_c.ImportBtn); });
}

void frmMainConfig::pressButton(QPushButton* button) {
    // A box being typed in loses the focus first, so it is cleaned before the command runs.
    button->setFocus(Qt::ShortcutFocusReason);
    button->click();
}

void frmMainConfig::startUp() {
    const bool quadrant = m_variant == ToolVariant::Quadrant;
    m_c.LumoImage->setVisible(quadrant);
    m_c.OrvelPicture->setVisible(!quadrant);
    for (std::size_t i = 0; i < m_c.DisplayLbl.size(); ++i) {
        // The quadrant variant draws in the labels from index 2 on, the dashboard variant in 0 and
        // 1.
        m_c.DisplayLbl[i]->setVisible(quadrant ? i >= 2 : i < 2);
    }

    // The type lists need their names before the first load, which select(0) below sets off.
    for (int k = 0; k < 4; ++k) {
        FillTypeList(k);
    }

    QStringList pages;
    if (quadrant) {
        pages = kQuadrantNames;
    } else {
        for (std::size_t k = 1; k <= m_tables.DisplayTable.size(); ++k) {
            pages << QStringLiteral("Display #") + QString::number(k);
        }
    }
    m_c.DisplayNumberCombo->setEntries(pages);
    // Loads page 0 into the controls, so that the store in rebuildChannelList writes back that
    // page's own values.
    m_c.DisplayNumberCombo->select(0);

    // Stores page 0 and runs the checks over both default tables before any channel is shown,
    // then fills the channel list and selects the first channel, whose Click loads it and the
    // page.
    rebuildChannelList();

    if (quadrant) {
        showAllQuadrants();
    }
    setWindowTitle(caption(m_variant));
}

void frmMainConfig::showAllQuadrants() {
    // Last to first, so that every quadrant's labels are drawn and the first ends selected; the
    // list's Click loads the quadrant chosen.
    for (int q = kQuadrants - 1; q >= 0; --q) {
        m_c.DisplayNumberCombo->select(q);
    }
}

// A click on the quadrant already selected changes nothing, so edits in progress stay as they are.
// The store is explicit because select() raises clicked() but not closedChoice().
void frmMainConfig::selectQuadrant(int q) {
    if (q == m_c.DisplayNumberCombo->currentIndex()) {
        return;
    }
    // As a choice from the quadrant list: the quadrant being left is stored first.
    StoreControlsToTables();
    m_c.DisplayNumberCombo->select(q);
}

void frmMainConfig::mousePressEvent(QMouseEvent* event) {
    if (m_variant == ToolVariant::Quadrant && event->button() == Qt::LeftButton) {
        // The condition tests whether there is a quadrant, not its number, so quadrant 0 counts as
        // a hit.
        if (const auto q = m_preview.quadrantAt(event->position().toPoint())) {
            selectQuadrant(*q);
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void frmMainConfig::LoadControlsFromTables() {
    {
        // Every list the load selects from asks for the preview; it is drawn once, at the end.
        const QScopedValueRollback<bool> loading(m_loading, true);
        // The channel half goes first, as the display half is given the entries of m_channels.
        m_channels.load(m_c.ChannelNumberCmbo->currentIndex());
        m_display.load(m_c.DisplayNumberCombo->currentIndex(), m_channels.entries());
    }
    // Stays outside the block above: m_loading has to be back to false, or RenderPreview would
    // draw nothing.
    RenderPreview();
}

void frmMainConfig::StoreControlsToTables() {
    storeControls(m_c.ChannelNumberCmbo->currentIndex(), m_c.DisplayNumberCombo->currentIndex());
}

// Takes the indices as arguments so that a closed-list choice can name the entry being left. Both
// halves are stored before the checks, which therefore see the channel and the page together.
void frmMainConfig::storeControls(int channel, int page) {
    m_channels.store(channel);
    m_display.store(page);
    config::CheckAllChannels(m_tables);
}

void frmMainConfig::RenderPreview() {
    if (!m_loading) {
        m_preview.render();
    }
}

void frmMainConfig::FillTypeList(int k) {
    m_display.FillTypeList(k);
}

void frmMainConfig::SetSingleComboItem(PickList& list, const QString& text) {
    DisplayEditor::SetSingleComboItem(list, text);
}

void frmMainConfig::rebuildChannelList() {
    // Read before setEntries, which drops the selection to -1. The store also comes before the
    // refill, so the entries are built from the edited channel. With nothing selected yet, -1
    // becomes 0; an index such as 5 is selected again and reloaded.
    const int selected = m_c.ChannelNumberCmbo->currentIndex();
    StoreControlsToTables();
    m_c.ChannelNumberCmbo->setEntries(m_channels.entries());
    m_c.ChannelNumberCmbo->select(selected < 0 ? 0 : selected);
}

UserDialogs::FileDialogSettings frmMainConfig::saveDialogSettings() {
    return FileCommands::saveDialogSettings();
}

UserDialogs::FileDialogSettings frmMainConfig::importDialogSettings() {
    return FileCommands::importDialogSettings();
}

void frmMainConfig::saveConfiguration() {
    StoreControlsToTables();
    m_files.save(this);
}

void frmMainConfig::importConfiguration() {
    if (!m_files.import(this)) {
        return;
    }
    // Only loads from here on. A store at this point would write the old contents of the controls
    // over the imported tables.
    if (m_variant == ToolVariant::Quadrant) {
        showAllQuadrants();
    } else {
        LoadControlsFromTables();
    }
    // A file of the other unit imports what fits; the user learns what did not.
    const QString note = m_files.importNote(m_variant);
    if (!note.isEmpty()) {
        m_dialogs.showMessage(this, QStringLiteral("Import Configuration File"), note,
                              UserDialogs::Icon::Information);
    }
}

void frmMainConfig::closeEvent(QCloseEvent* event) {
    if (m_dialogs.askYesNo(this, QStringLiteral("Quit now"),
                           QStringLiteral("Are you sure you wish to quit?"))) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace config_ui
