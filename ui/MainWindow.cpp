/*
 * Builds the frameless main window's own chrome: fonts, colours and pictures on the form's
 * controls, page switching by three buttons, dragging by the top band, and two footer labels that
 * open the problem report page or the about box. The constructor fills the page captions and
 * creates the settings page before styling, binding images and connecting signals. showPage reads
 * the static kPageSets table to show or hide each listed control by object name, and handles the
 * empty-log label apart. Closing only emits closing and accepts the event; what shuts the program
 * down is left to the signal's receivers.
 */
#include "ui/MainWindow.h"

#include "assets/Images.h"
#include "toolkit/Fonts.h"
#include "toolkit/MessageBox.h"
#include "toolkit/PngButton.h"
#include "toolkit/PngPicture.h"
#include "toolkit/Shell.h"
#include "ui/SettingsPage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

namespace ui {
namespace {

// Compared with the press position relative to the window, so the band is the top 101 pixel rows,
// y 0 through 100 inclusive.
constexpr int kDragBandHeight = 100; // a press at y <= 100 starts a drag
// The colour of the caption whose page shows; kCaption is used for the other two captions.
const QColor kActiveCaption(255, 255, 0);
const QColor kCaption(255, 255, 255);

// One row of kPageSets: the control's object name, found later with findChild, and whether it
// shows on each of the three pages.
struct PageVisibility {
    const char* control;
    bool centre;
    bool log;
    bool settings;
};

// Which controls each page shows; controls not listed are never touched by page switching.
// "透明标签20" is handled apart: the centre page shows it only while the log is empty.
constexpr PageVisibility kPageSets[] = {
    {"透明标签17", true, false, false},  {"透明标签14", true, false, false},
    {"编辑框1", true, false, false},     {"按钮3", true, false, false},
    {"按钮1", true, false, false},       {"饼形图控件1", true, false, false},
    {"柱状图控件1", true, false, false}, {"按钮6", true, false, false},
    {"超级列表框1", false, true, false}, {"透明标签19", false, true, false},
    {"进度条1", false, true, false},     {"按钮2", false, true, false},
    {"透明标签25", false, false, true},  {"透明标签26", false, false, true},
    {"透明标签27", false, false, true},  {"透明标签28", false, false, true},
    {"透明标签29", false, false, true},  {"透明标签30", false, false, true},
    {"透明标签31", false, false, true},  {"透明标签32", false, false, true},
    {"选择框1", false, false, true},     {"选择框2", false, false, true},
    {"选择框3", false, false, true},     {"选择框4", false, false, true},
    {"选择框5", false, false, true},     {"选择框6", false, false, true},
    {"选择框7", false, false, true},     {"选择框8", false, false, true},
    {"选择框9", false, false, true},     {"选择框10", false, false, true},
    {"选择框11", false, false, true},    {"超级按钮1", false, false, true},
    {"超级按钮2", false, false, true},   {"按钮4", false, false, true},
};

// Changes only the WindowText role of a copy of the label's palette, so its other colours stay as
// they were.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

MainWindow::MainWindow(const settings::SettingsStore& store, settings::Switches& switches, QWidget* parent)
    : FormWindow(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint, parent) {
    setWindowIcon(assets::appIcon());
    move(50, 50);
    // Index i must match the i-th value of Page: showPage colours m_pageCaptions[i] active when
    // static_cast<size_t>(page) == i, so 透明标签2 is the centre page's caption.
    m_pageCaptions = {m_form.透明标签2, m_form.透明标签3, m_form.透明标签4};
    // The settings page gets this window as its QObject parent, so Qt deletes it with the window;
    // it also copies each box's current state into switches.
    m_settingsPage = new SettingsPage(m_form, store, switches, this);
    styleControls();
    bindImageControls();

    connect(m_form.主页, &QAbstractButton::clicked, this, [this] { showPage(Page::Centre); });
    connect(m_form.日志, &QAbstractButton::clicked, this, [this] { showPage(Page::Log); });
    connect(m_form.设置, &QAbstractButton::clicked, this, [this] { showPage(Page::Settings); });
    connect(m_form.最小化按钮1, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(m_form.关闭按钮1, &QAbstractButton::clicked, this, &QWidget::close);
    connect(m_form.按钮5, &QAbstractButton::clicked, this, &MainWindow::startAnotherCopy);
    // With this window as their event filter, a left press on either footer label is handled in
    // eventFilter instead of by the label.
    m_form.透明标签23->installEventFilter(this);
    m_form.透明标签24->installEventFilter(this);
    // Paths arrive by the window's drop target; the path box must not swallow drops as text.
    m_form.编辑框1->setAcceptDrops(false);
}

MainWindow::~MainWindow() = default;

// Runs once at construction: all three captions get the plain colour first, then 透明标签2 is coloured
// active, matching Page::Centre at index 0.
void MainWindow::styleControls() {
    const QFont caption = toolkit::captionFont();
    for (QLabel* label : m_pageCaptions) {
        label->setFont(caption);
        label->setAlignment(Qt::AlignCenter);
        setTextColor(label, kCaption);
    }
    setTextColor(m_form.透明标签2, kActiveCaption);

    setTextColor(m_form.透明标签16, kCaption);
    // The banner and the panel title start as copies of the caption font, so they keep its family
    // and change only size and style.
    QFont banner = caption;
    banner.setPixelSize(34);
    banner.setBold(true);
    banner.setItalic(true);
    m_form.透明标签33->setFont(banner);
    m_form.透明标签33->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColor(m_form.透明标签33, kCaption);

    QFont panelTitle = caption;
    panelTitle.setPixelSize(14);
    panelTitle.setBold(true);
    m_form.透明标签5->setFont(panelTitle);
    setTextColor(m_form.透明标签5, QColor(0x1d, 0x4f, 0x91));

    // The pattern matches 图片框2 through 图片框11 only, one digit 2–9 or 10–11; 图片框1, which carries the
    // status picture, gets no box style.
    for (QLabel* box : findChildren<QLabel*>(QRegularExpression(QStringLiteral("^图片框([2-9]|1[01])$"))))
        box->setStyleSheet(
            QStringLiteral("background: white; border: 1px solid #c3d2e6; border-radius: 3px;"));
    for (QLabel* rule : {m_form.透明标签29, m_form.透明标签31, m_form.透明标签32})
        setTextColor(rule, QColor(0xa8, 0xb8, 0xcc));
    for (QLabel* link : {m_form.透明标签23, m_form.透明标签24}) {
        link->setCursor(Qt::PointingHandCursor);
        setTextColor(link, QColor(0x1d, 0x4f, 0x91));
    }
    for (QPushButton* link : {m_form.超级按钮1, m_form.超级按钮2}) {
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(
            QStringLiteral("QPushButton { color: #1d4f91; text-decoration: underline; border: none; }"));
    }
    // The plus button shows its one picture in every state, with nothing drawn around it.
    m_form.按钮5->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    // Both labels lie over other controls (the pie chart, the list) and must stay in front.
    m_form.透明标签20->setAlignment(Qt::AlignCenter);
    m_form.透明标签20->raise();
    m_form.透明标签1->setAlignment(Qt::AlignCenter);
    m_form.透明标签1->raise();
}

// Each button gets its normal image only, drawn at its own size at the top-left corner: the
// page images fill their buttons, the close and minimise images leave the window's background
// showing in the rest of theirs.
void MainWindow::bindImageControls() {
    const std::pair<QToolButton*, QString> buttons[] = {{m_form.主页, assets::kPageHome},
                                                        {m_form.日志, assets::kPageLog},
                                                        {m_form.设置, assets::kPageSettings}};
    for (const auto& [widget, image] : buttons)
        toolkit::PngButton::attach(widget)->setPngImages(assets::pngBytes(image));
    // The status picture starts with the off image; statusPicture() hands it out so it can be
    // switched when monitoring starts or stops.
    m_statusPicture = toolkit::PngPicture::attach(m_form.图片框1);
    m_statusPicture->setPngImage(assets::pngBytes(assets::kStatusOff));
    toolkit::PngButton::attach(m_form.关闭按钮1)->setPngImages(assets::pngBytes(assets::kClose));
    toolkit::PngButton::attach(m_form.最小化按钮1)->setPngImages(assets::pngBytes(assets::kMinimise));
}

// Colours the caption whose index equals the page's enum value, then sets every kPageSets control
// from that page's column. Example: for Page::Log, 超级列表框1 shows and 编辑框1 hides; controls absent
// from the table keep the visibility they had.
void MainWindow::showPage(Page page) {
    for (std::size_t i = 0; i < m_pageCaptions.size(); ++i)
        setTextColor(m_pageCaptions[i], static_cast<std::size_t>(page) == i ? kActiveCaption : kCaption);
    for (const PageVisibility& entry : kPageSets) {
        // The lookup is by object name from the UTF-8 text, so a name in kPageSets that no child
        // has gives null and trips the assert in debug builds.
        auto* control = findChild<QWidget*>(QString::fromUtf8(entry.control));
        Q_ASSERT(control != nullptr);
        const bool shown = page == Page::Centre ? entry.centre
                           : page == Page::Log  ? entry.log
                                                : entry.settings;
        control->setVisible(shown);
    }
    // 透明标签20 is hidden on the other two pages; on the centre page it is shown only when the list
    // has no rows, and otherwise left as it is.
    if (page != Page::Centre)
        m_form.透明标签20->setVisible(false);
    else if (logRowCount() == 0)
        m_form.透明标签20->setVisible(true);
}

// Gives 0 when the list has no model yet, so the empty-log label can show before a model is set.
int MainWindow::logRowCount() const {
    const auto* model = m_form.超级列表框1->model();
    return model != nullptr ? model->rowCount() : 0;
}

QUrl MainWindow::problemReportUrl() {
    return QUrl(QStringLiteral("https://quorvel.example/feedback"));
}

QString MainWindow::aboutText() {
    return QStringLiteral("Quorvel 2014.11\r\n文件操作监控工具\r\n作者: Tarnic");
}

// Starts a new process of this program's own executable; this window stays open.
void MainWindow::startAnotherCopy() {
    toolkit::Shell::startProgram(QCoreApplication::applicationFilePath());
}

// Only a left press on one of the two footer labels is taken, and returning true keeps it from the
// label. Other buttons, other event types and other watched objects go to the base filter.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_form.透明标签23) {
            toolkit::Shell::openUrl(problemReportUrl());
            return true;
        }
        if (watched == m_form.透明标签24) {
            toolkit::MessageBox::show(this, aboutText(), QStringLiteral("关于软件"),
                                      toolkit::MessageButtons::Ok, toolkit::MessageIcon::Information);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Presses on buttons, boxes and the list are taken by those controls; presses on plain
// labels fall through to the window, so the title text drags the window like the band.
void MainWindow::mousePressEvent(QMouseEvent* event) {
    // A drag starts only with the left button inside the top band; m_grab keeps the press point
    // relative to the window. Example: grabbing at (30, 40), then moving the cursor to global
    // (500, 300), moves the window to (470, 260).
    if (event->button() == Qt::LeftButton && event->position().toPoint().y() <= kDragBandHeight) {
        m_dragging = true;
        m_grab = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_grab);
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    // Any left release ends the drag, including one that began outside the band, where m_dragging
    // was already false.
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

// Paints the whole window: a pale fill, the header band image at the top-left, a 32-pixel strip
// along the bottom, and a one-pixel border; adjusted(0, 0, -1, -1) keeps its right and bottom
// lines inside the window.
void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xee, 0xf3, 0xf9));
    painter.drawPixmap(0, 0, QPixmap(assets::kHeaderBand));
    painter.fillRect(QRect(0, height() - 32, width(), 32), QColor(0xdf, 0xe8, 0xf3));
    painter.setPen(QColor(0x1d, 0x4f, 0x91));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Every close, by the close button or otherwise, emits closing before the event is accepted, so
// receivers run while the window still exists.
void MainWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    event->accept();
}

} // namespace ui
