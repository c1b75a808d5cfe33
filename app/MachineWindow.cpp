/*
 * Shows the machine once, drawn as an SVG picture, and every kIntervalMs shows a live sample:
 * Sample folds per-thread clocks into one bar per core for ClockChart and writes each core type's
 * median clock, the temperatures and the package power into two labels. CoresOf rebuilds the bars
 * from the stored description on each sample, so no clock carries over from an earlier sample;
 * only the chart's scale keeps growing.
 */
#include "app/MachineWindow.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace pulsimo {

namespace {

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The machine's cores in the picture's order of core types, each with its processors.
std::vector<CoreBar> CoresOf(const common::MachinePictureInput& machine) {
    // Maps each (package, core) pair to its position in cores, so all threads of one core land on
    // one bar.
    std::map<std::pair<uint32_t, uint32_t>, size_t> index;
    std::vector<CoreBar> cores;
    for (const common::PictureProcessor& p : machine.processors) {
        // try_emplace leaves an existing entry alone, so fresh is true only for a core's first
        // thread; threads 0 and 4 of package 0, core 0 share one bar.
        const auto [at, fresh] = index.try_emplace({p.package, p.core}, cores.size());
        if (fresh) cores.push_back({p.coreType, {}, std::nullopt});
        cores[at->second].cpus.push_back(p.cpu);
    }
    // stable_sort orders the bars by the coreType enum value and keeps processor order within each
    // type; the index map is not used after this.
    std::stable_sort(cores.begin(), cores.end(),
                     [](const CoreBar& a, const CoreBar& b) { return a.coreType < b.coreType; });
    return cores;
}

// Takes its own copy to sort and needs at least one value; Sample only passes lists that received
// one. An even count averages the two middle values: 2800, 3100, 3400, 3600 gives 3250.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

MachinePictureView::MachinePictureView(const QByteArray& svg, QWidget* parent) : QWidget(parent), renderer_(svg) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize MachinePictureView::sizeHint() const {
    const QSize size = renderer_.defaultSize();
    // Pictures up to 960 wide ask for their own size, and wider ones are scaled down
    // proportionally: 1920 by 800 asks for 960 by 400.
    if (size.width() <= 960) return size;
    return {960, size.height() * 960 / size.width()};
}

void MachinePictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fitted inside the widget with the aspect ratio kept, drawn from the top-left corner.
    const QSizeF size = QSizeF(renderer_.defaultSize()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    renderer_.render(&painter, QRectF(QPointF(0, 0), size));
}

void ClockChart::SetBars(std::vector<CoreBar> bars) {
    bars_ = std::move(bars);
    for (const CoreBar& bar : bars_)
        if (bar.mhz) scaleMHz_ = std::max(scaleMHz_, static_cast<int>(std::ceil(*bar.mhz / 1000)) * 1000);
    update();
}

void ClockChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QFontMetrics metrics = painter.fontMetrics();
    const int axis = metrics.horizontalAdvance(QStringLiteral("00000 MHz")) + 6;
    const QRect plot = rect().adjusted(axis, metrics.height() / 2 + 2, -6, -4);
    painter.setPen(QColor(0xd0, 0xd5, 0xdc));
    for (int mhz = 0; mhz <= scaleMHz_; mhz += 1000) {
        // One gridline per 1000 MHz from 0 up to the scale; with a plot height of 120 and a scale
        // of 4000, 1000 MHz sits 30 pixels above the bottom.
        const int y = plot.bottom() - static_cast<int>(static_cast<int64_t>(plot.height()) * mhz / scaleMHz_);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, y - metrics.height() / 2, axis - 6, metrics.height()), Qt::AlignRight,
                         QStringLiteral("%1 MHz").arg(mhz));
        painter.setPen(QColor(0xd0, 0xd5, 0xdc));
    }
    if (bars_.empty()) return;
    const double slot = static_cast<double>(plot.width()) / static_cast<double>(bars_.size());
    // Bars are separated by a sixth of their slot, at least 1 pixel, and only when the slot is 6
    // pixels or wider: 600 pixels for 16 bars gives a slot of 37.5 and a gap of 6.25.
    const double gap = slot >= 6 ? std::max(1.0, slot / 6) : 0;
    for (size_t i = 0; i < bars_.size(); ++i) {
        const CoreBar& bar = bars_[i];
        const double left = plot.left() + slot * static_cast<double>(i) + gap / 2;
        const QColor colour(QString::fromStdString(common::CoreTypeColour(bar.coreType)));
        if (!bar.mhz) {
            // A core with no reading is drawn as a 2-pixel lighter stub on the baseline, so its
            // place stays visible.
            painter.fillRect(QRectF(left, plot.bottom() - 2, slot - gap, 2), colour.lighter(160));
            continue;
        }
        const double height = plot.height() * std::min(*bar.mhz, static_cast<double>(scaleMHz_)) / scaleMHz_;
        painter.fillRect(QRectF(left, plot.bottom() - height, slot - gap, height), colour);
    }
}

MachineWindow::MachineWindow(const AppServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window),
      machine_(services.describeMachine()),
      decimalSeparator_(QString::fromStdString(services.decimalSeparator)) {
    setWindowTitle(tr("Your machine"));
    setObjectName(QStringLiteral("fmMachine"));
    auto* layout = new QVBoxLayout(this);

    picture_ = new MachinePictureView(QByteArray::fromStdString(common::DrawMachine(machine_, Words())), this);
    picture_->setObjectName(QStringLiteral("imgMachine"));
    layout->addWidget(picture_, 3);

    auto* heading = new QLabel(tr("Each core's clock, measured every second"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    chart_ = new ClockChart(this);
    chart_->setObjectName(QStringLiteral("pbClocks"));
    chart_->setMinimumHeight(140);
    layout->addWidget(chart_, 2);
    lblClocks_ = new QLabel(this);
    lblClocks_->setObjectName(QStringLiteral("lblClocks"));
    lblClocks_->setWordWrap(true);
    layout->addWidget(lblClocks_);
    lblTemperatures_ = new QLabel(this);
    lblTemperatures_->setObjectName(QStringLiteral("lblTemperatures"));
    lblTemperatures_->setWordWrap(true);
    layout->addWidget(lblTemperatures_);

    // The bars start without clocks, so the chart shows only stubs until the first tick.
    chart_->SetBars(CoresOf(machine_));
    lblClocks_->setText(tr("Measuring..."));
    live_ = services.watchMachine();
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("tmrSample"));
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &MachineWindow::Sample);
    timer_->start();
    // At least 640 wide; the extra 320 of height leaves room for the chart and both labels under
    // the picture.
    resize(std::max(picture_->sizeHint().width() + 24, 640), picture_->sizeHint().height() + 320);
}

void MachineWindow::Sample() {
    const LiveSample sample = live_();
    std::map<uint32_t, double> clocks;
    for (const LiveProcessor& p : sample.processors)
        if (p.effectiveMHz) clocks[p.cpu] = *p.effectiveMHz;
    std::vector<CoreBar> bars = CoresOf(machine_);
    std::map<kv::CoreType, std::vector<double>> byType;
    std::vector<kv::CoreType> types;
    for (CoreBar& bar : bars) {
        for (const uint32_t cpu : bar.cpus)
            if (const auto found = clocks.find(cpu); found != clocks.end())
                bar.mhz = std::max(bar.mhz.value_or(0), found->second);
        if (!bar.mhz) continue;
        // types keeps the order in which each type first appears, which follows the sorted bar
        // order.
        if (byType.find(bar.coreType) == byType.end()) types.push_back(bar.coreType);
        byType[bar.coreType].push_back(*bar.mhz);
    }
    chart_->SetBars(std::move(bars));

    QStringList clockTexts;
    for (const kv::CoreType type : types)
        clockTexts << tr("%1: %2 MHz (median)").arg(TypeName(type)).arg(std::lround(Median(byType[type])));
    lblClocks_->setText(clockTexts.isEmpty() ? tr("The cores' clocks cannot be read on this machine.")
                                             : clockTexts.join(QStringLiteral("; ")));

    QStringList readings;
    for (const LiveTemperature& t : sample.temperatures)
        readings << tr("%1 %2: %3 °C").arg(Text(t.sensor), Text(t.label)).arg(t.celsius, 0, 'f', 0);
    constexpr qsizetype kShownTemperatures = 8;
    // Only the first eight readings are listed; 11 readings show eight plus "3 more".
    if (readings.size() > kShownTemperatures) {
        const qsizetype more = readings.size() - kShownTemperatures;
        readings = readings.mid(0, kShownTemperatures);
        readings << tr("%n more", nullptr, static_cast<int>(more));
    }
    QString text = readings.isEmpty() ? tr("Temperatures: none readable")
                                      : tr("Temperatures: %1").arg(readings.join(QStringLiteral(", ")));
    // Power is printed with one decimal and the user's decimal separator: 12.34 with ',' becomes
    // 12,3.
    if (sample.packageWatts)
        text += QStringLiteral("\n") +
                tr("Package power: %1 W")
                    .arg(QString::number(*sample.packageWatts, 'f', 1).replace(QLatin1Char('.'), decimalSeparator_));
    lblTemperatures_->setText(text);
}

QString MachineWindow::TypeName(kv::CoreType coreType) const {
    switch (coreType) {
        case kv::CoreType::Performance: return tr("Performance cores");
        case kv::CoreType::Efficiency: return tr("Efficiency cores");
        case kv::CoreType::LowPowerEfficiency: return tr("Low-power efficiency cores");
        case kv::CoreType::None: break;
    }
    return tr("Cores");
}

common::PictureWords MachineWindow::Words() const {
    common::PictureWords words;
    words.summary = tr("Packages: %1, cores: %2, threads: %3").toStdString();
    words.package = tr("Package %1").toStdString();
    words.coreComplex = tr("Core complex").toStdString();
    words.numaNode = tr("NUMA node %1").toStdString();
    words.performanceCore = tr("P-core").toStdString();
    words.efficiencyCore = tr("E-core").toStdString();
    words.lowPowerCore = tr("LP E-core").toStdString();
    words.core = tr("Core").toStdString();
    words.performanceCores = TypeName(kv::CoreType::Performance).toStdString();
    words.efficiencyCores = TypeName(kv::CoreType::Efficiency).toStdString();
    words.lowPowerCores = TypeName(kv::CoreType::LowPowerEfficiency).toStdString();
    words.cores = TypeName(kv::CoreType::None).toStdString();
    words.counts = tr("cores: %1, threads: %2").toStdString();
    words.folded = tr("x%1: %1 alike neighbours, drawn as one").toStdString();
    words.processors = tr("Processors %1").toStdString();
    return words;
}

}  // namespace pulsimo
