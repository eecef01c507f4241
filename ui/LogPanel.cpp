/*
 * Drives the log panel: the table view over the log model, the pie and bar charts, and the counter
 * labels. The model is created here and shown through a StatusIconModel wrapped around it. The
 * model's signals feed showCounters, which updates the labels, the slices, the bars and the bar
 * axis, and showLastOperation, which fills the last-operation label. Double-clicking that label
 * opens a box with its full text.
 */
#include "ui/LogPanel.h"

#include "log/LogRow.h"
#include "toolkit/MessageBox.h"
#include "ui/CounterViews.h"
#include "ui/StatusIconModel.h"
#include "ui_MainWindow.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>

#include <algorithm>

namespace ui {

using eventlog::Counter;

namespace {

// A chart view starts with a chart of its own and gives up its ownership on setChart, so the
// replaced chart would otherwise never be freed.
void replaceChart(QChartView* view, QChart* chart) {
    QChart* previous = view->chart();
    view->setChart(chart);
    delete previous;
}

} // namespace

LogPanel::LogPanel(Ui::MainWindow& form, eventlog::LogStore& store, QWidget* window)
    : QObject(window), m_form(form), m_window(window), m_model(new eventlog::LogModel(store, this)) {
    // Each label is found by the object name in kCounterViews; the assertion only checks this in
    // debug builds.
    for (std::size_t i = 0; i < eventlog::kCounterCount; ++i) {
        const std::string_view name = kCounterViews[i].label;
        m_labels[i] =
            window->findChild<QLabel*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        Q_ASSERT(m_labels[i] != nullptr);
    }
    setUpList();
    setUpCharts();
    connect(m_model, &eventlog::LogModel::countersChanged, this, &LogPanel::showCounters);
    connect(m_model, &eventlog::LogModel::lastOperationShown, this, &LogPanel::showLastOperation);
    m_form.透明标签17->installEventFilter(this);
    showCounters(store.counters());
}

void LogPanel::setUpList() {
    QTableView* view = m_form.超级列表框1;
    // The view gets the icon wrapper, not m_model itself; both belong to this object.
    view->setModel(new StatusIconModel(m_model, this));
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setHighlightSections(false);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setIconSize(QSize(16, 16));
    for (int c = 0; c < eventlog::kColumnCount; ++c)
        view->setColumnWidth(c, eventlog::LogModel::columnWidths()[static_cast<std::size_t>(c)]);
    // A header click passes the section index to the model's sortLog.
    connect(view->horizontalHeader(), &QHeaderView::sectionClicked, m_model, &eventlog::LogModel::sortLog);
}

void LogPanel::setUpCharts() {
    const auto prepare = [](QChart* chart) {
        chart->setBackgroundVisible(false);
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->legend()->hide();
    };
    auto* pieChart = new QChart;
    prepare(pieChart);
    m_pie = new QPieSeries;
    // Slices are appended in kPieItems order, so a slice's index equals its
    // CounterView::chartItem.
    for (std::string_view item : kPieItems)
        m_pie->append(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())), 0.0);
    m_pie->setPieSize(0.8);
    pieChart->addSeries(m_pie);
    replaceChart(m_form.饼形图控件1, pieChart);

    auto* barChart = new QChart;
    prepare(barChart);
    m_bars = new QBarSet(QString());
    QStringList categories;
    for (std::string_view item : kBarItems) {
        *m_bars << 0.0;
        categories << QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
    }
    auto* series = new QBarSeries;
    series->append(m_bars);
    barChart->addSeries(series);
    auto* categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    barChart->addAxis(categoryAxis, Qt::AlignBottom);
    series->attachAxis(categoryAxis);
    m_barAxis = new QValueAxis;
    m_barAxis->setRange(0, m_barMaximum);
    m_barAxis->setLabelFormat(QStringLiteral("%d"));
    // Six ticks split the range into fifths: a maximum of 10 gives labels 0, 2, 4, 6, 8 and 10.
    m_barAxis->setTickCount(6);
    QFont axisFont = m_form.饼形图控件1->font();
    axisFont.setPixelSize(9);
    categoryAxis->setLabelsFont(axisFont);
    m_barAxis->setLabelsFont(axisFont);
    barChart->addAxis(m_barAxis, Qt::AlignLeft);
    series->attachAxis(m_barAxis);
    replaceChart(m_form.柱状图控件1, barChart);
    for (QChartView* view : {m_form.饼形图控件1, m_form.柱状图控件1}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    }
}

void LogPanel::showCounters(const eventlog::CounterValues& values) {
    std::int64_t pieTotal = 0;
    for (std::size_t i = 0; i < eventlog::kCounterCount; ++i) {
        // Every counter's label is updated, including the total that belongs to neither chart.
        m_labels[i]->setText(QString::number(values[i]));
        const CounterView& info = kCounterViews[i];
        if (info.chart == Chart::Pie) {
            m_pie->slices().at(info.chartItem)->setValue(values[i]);
            // Negative values are kept out of the total, so they alone cannot make the pie
            // visible.
            pieTotal += std::max(0, values[i]);
        } else if (info.chart == Chart::Bar) {
            m_bars->replace(info.chartItem, values[i]);
        }
    }
    // An empty pie would draw a stray line; it appears with the first counted operation.
    m_pie->setVisible(pieTotal > 0);
    // The largest of the four bars decides the axis; outside the bands it stays as it was.
    const auto bar = [&values](Counter c) { return values[eventlog::index(c)]; };
    // For bars of 3, 12, 0 and 7 the largest is 12, which gives an axis of 100.
    const auto maximum = ui::barAxisMaximum(std::max(
        {bar(Counter::Undone), bar(Counter::Suspended), bar(Counter::Denied), bar(Counter::Intercepted)}));
    // The range is only set when the band changes; no value (negative, or 1000000 and over) leaves
    // it as it is.
    if (maximum && *maximum != m_barMaximum) {
        m_barMaximum = *maximum;
        m_barAxis->setRange(0, m_barMaximum);
    }
}

void LogPanel::showLastOperation(const QString& text) {
    // The raw text is kept, with its "\r\n" line ends, for the double-click box.
    m_lastOperation = text;
    m_form.透明标签20->hide();
    QString shown = text;
    // The label shows "\r\n" line ends as plain "\n".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_form.透明标签17->setText(shown);
}

int LogPanel::selectedRow() const {
    const QModelIndexList rows = m_form.超级列表框1->selectionModel()->selectedRows();
    // With several rows selected, the first one reported counts; -1 means none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool LogPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_form.透明标签17 && event->type() == QEvent::MouseButtonDblClick) {
        // Before any operation has been shown, the box falls back to the label's current text.
        const QString text = m_lastOperation.isEmpty() ? m_form.透明标签17->text() : m_lastOperation;
        toolkit::MessageBox::show(m_window, text, QStringLiteral("详细信息"));
        // Returning true consumes the double-click so the label does not handle it as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
