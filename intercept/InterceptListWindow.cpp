/*
 * Runs the intercept list editor, whose tree rows are a working copy filled from a snapshot of the
 * list in force and changed by the add and edit windows and the context menu. Only the close
 * button saves: it writes the rows' stored text to the settings, then replaces the list in force
 * with the text read back. At most one add and one edit window exist at a time, and while either
 * is open saving is refused.
 */
#include "intercept/InterceptListWindow.h"

#include "toolkit/MessageBox.h"
#include "toolkit/WindowPlacement.h"

#include <QCoreApplication>
#include <QMenu>

namespace intercept {
namespace {

QTreeWidgetItem* makeItem(const InterceptEntry& e) {
    return new QTreeWidgetItem(
        QStringList{QString::fromStdString(e.md5), QString::fromStdString(e.description)});
}

// Rows appended between event passes: a 450-row list lets events through after indices 199 and
// 399.
constexpr int kRowsPerEventPass = 200;

} // namespace

InterceptListWindow::InterceptListWindow(const settings::SettingsStore& settings, InterceptListStore& list,
                                         toolkit::WorkerSet& workers, QWidget* parent)
    : FormWindow(Qt::Window | Qt::FramelessWindowHint, parent), m_settings(settings), m_list(list),
      m_workers(workers) {
    setAttribute(Qt::WA_DeleteOnClose);
    m_form.超级列表框1->setColumnWidth(0, 200);
    m_form.超级列表框1->setColumnWidth(1, 150);
    connect(m_form.按钮1, &QPushButton::clicked, this, &InterceptListWindow::saveAndClose);
    connect(m_form.超级按钮1, &QPushButton::clicked, this, &InterceptListWindow::openAddWindow);
    connect(m_form.超级列表框1, &QWidget::customContextMenuRequested, this,
            &InterceptListWindow::contextMenu);
    // A double-click opens the edit window modally, and only on a selected row with a non-empty
    // MD5.
    connect(m_form.超级列表框1, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!selectedMd5().isEmpty())
            openEditWindow(true);
    });
    connect(m_form.act修改此项, &QAction::triggered, this, [this] { openEditWindow(false); });
    connect(m_form.act从列表中删除, &QAction::triggered, this, &InterceptListWindow::deleteSelectedRow);
}

void InterceptListWindow::fill() {
    m_form.按钮1->setEnabled(false);
    m_form.透明标签1->show();
    // A snapshot, so a replace made while events run mid-fill cannot change the list being copied.
    const auto list = m_list.snapshot();
    for (std::size_t i = 0; i < list->size(); ++i) {
        appendRow((*list)[i]);
        // A long list keeps the window responsive while it fills.
        if (i % kRowsPerEventPass == kRowsPerEventPass - 1)
            QCoreApplication::processEvents();
    }
    m_form.透明标签1->hide();
    m_form.按钮1->setEnabled(true);
}

void InterceptListWindow::appendRow(const InterceptEntry& entry) {
    m_form.超级列表框1->addTopLevelItem(makeItem(entry));
}

InterceptList InterceptListWindow::rows() const {
    InterceptList rows;
    const QTreeWidget* tree = m_form.超级列表框1;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        rows.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
    }
    return rows;
}

int InterceptListWindow::selectedRow() const {
    const QTreeWidget* tree = m_form.超级列表框1;
    const auto selected = tree->selectedItems();
    // -1 when nothing is selected; with several selected, the first of selectedItems counts.
    return selected.isEmpty() ? -1 : tree->indexOfTopLevelItem(selected.first());
}

QString InterceptListWindow::selectedMd5() const {
    const int row = selectedRow();
    return row < 0 ? QString() : m_form.超级列表框1->topLevelItem(row)->text(0);
}

// The menu opens only over a selected row with a non-empty MD5.
void InterceptListWindow::contextMenu(const QPoint&) {
    if (!selectedMd5().isEmpty())
        m_form.右键菜单->popup(QCursor::pos());
}

InterceptAddWindow* InterceptListWindow::openAddWindow() {
    // A second request raises the open add window instead of making another; the cast yields null
    // once the QPointer has cleared.
    if (auto* open = qobject_cast<InterceptAddWindow*>(m_addWindow.data())) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* window = new InterceptAddWindow(m_workers, this);
    connect(window, &InterceptAddWindow::accepted, this, &InterceptListWindow::appendRow);
    m_addWindow = window;
    toolkit::placeOver(window, this);
    window->show();
    return window;
}

InterceptEditWindow* InterceptListWindow::openEditWindow(bool modal) {
    // An open edit window is raised as it is: its fields keep the row it was opened on.
    if (auto* open = qobject_cast<InterceptEditWindow*>(m_editWindow.data())) {
        open->raise();
        return open;
    }
    const int row = selectedRow();
    if (row < 0)
        return nullptr;
    auto* window = new InterceptEditWindow(m_workers, this);
    const QTreeWidgetItem* item = m_form.超级列表框1->topLevelItem(row);
    window->setMd5(item->text(0));
    window->setDescription(item->text(1));
    // The row written is the one selected when "确定" is pressed.
    connect(window, &InterceptEditWindow::accepted, this, [this](const InterceptEntry& e) {
        const int target = selectedRow();
        // With no row selected at that moment the edited entry is dropped.
        if (target < 0)
            return;
        QTreeWidgetItem* item = m_form.超级列表框1->topLevelItem(target);
        item->setText(0, QString::fromStdString(e.md5));
        item->setText(1, QString::fromStdString(e.description));
    });
    // Modal only when opened by double-click; the menu action leaves other windows usable.
    if (modal)
        window->setWindowModality(Qt::ApplicationModal);
    m_editWindow = window;
    toolkit::placeOver(window, this);
    window->show();
    return window;
}

void InterceptListWindow::deleteSelectedRow() {
    const int row = selectedRow();
    // takeTopLevelItem hands the item back to the caller, which deletes it.
    if (row >= 0)
        delete m_form.超级列表框1->takeTopLevelItem(row);
}

bool InterceptListWindow::saveAndClose() {
    // Refused while an add or edit window is open, so an entry still being typed is not left out.
    if (m_addWindow || m_editWindow)
        return false;
    m_form.按钮1->setEnabled(false);
    m_form.透明标签1->show();
    // Lets the busy label and disabled button paint before the write blocks the GUI thread.
    QCoreApplication::processEvents();
    const InterceptList list = rows();
    const auto result = m_settings.writeInterceptListText(storedText(list));
    m_form.透明标签1->hide();
    m_form.按钮1->setEnabled(true);
    if (!result.ok) {
        // The rows stay, so nothing the user entered is lost; the list in force is unchanged.
        toolkit::MessageBox::show(this, QStringLiteral("拦截列表未能保存:\r\n") + result.error,
                                  QStringLiteral("警告"), toolkit::MessageButtons::Ok,
                                  toolkit::MessageIcon::Warning);
        return false;
    }
    // The list in force is rebuilt from the text the settings now return rather than from rows(),
    // so it matches what reads back.
    m_list.replace(parseStoredText(m_settings.interceptListText()));
    close();
    return true;
}

} // namespace intercept
