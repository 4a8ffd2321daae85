#include "gui/history_tab.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

#include <array>
#include <string_view>
#include <utility>

#include "platform/history_csv.h"

namespace quillon {

namespace {

// The sort key of a cell: the stored UTC time (which sorts as text), the
// counts as numbers, the shown text elsewhere.
constexpr int kSortRole = Qt::UserRole + 1;

QString fromStored(const std::string& text)
{
    return QString::fromStdString(text);
}

// A cell holds one line: a status text of two lines is shown on one.
QString oneLine(const std::string& text)
{
    return fromStored(text).simplified();
}

// "2024-05-01 14:34:56" on a computer two hours east of UTC, from the stored
// "2024-05-01T12:34:56.789Z": the technician reads the bench's own clock. A
// time that is not in the stored form is shown as it is.
QString localTime(const std::string& utc)
{
    const QDateTime time = QDateTime::fromString(fromStored(utc), Qt::ISODateWithMs);
    if (!time.isValid()) {
        return oneLine(utc);
    }
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A tool tip is taken for rich text when it looks like markup; a message is
// always plain.
QString plainTip(const std::string& text)
{
    QString tip = fromStored(text);
    tip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    tip.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal) : tip;
}

// The history's own words for a look that failed begin with what the tab
// says in its own words.
QString readFailure(const std::string& warning)
{
    constexpr std::string_view kPrefix = "history cannot be read: ";
    std::string_view why = warning;
    if (why.substr(0, kPrefix.size()) == kPrefix) {
        why.remove_prefix(kPrefix.size());
    }
    return QStringLiteral("The history could not be read: ") + QString::fromUtf8(why.data(), qsizetype(why.size()));
}

} // namespace

// The records of the last look, one row each, in the history's order (newest
// first). The shown texts are made once per look, so filtering and sorting a
// few thousand rows only compares strings.
class HistoryTableModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRecords(std::vector<UpdateRecord> records)
    {
        beginResetModel();
        rows_.clear();
        rows_.reserve(records.size());
        for (UpdateRecord& record : records) {
            rows_.push_back(rowOf(std::move(record)));
        }
        endResetModel();
    }

    const UpdateRecord& record(int row) const { return rows_[std::size_t(row)].record; }
    const QString& cell(int row, int column) const { return rows_[std::size_t(row)].cells[std::size_t(column)]; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : HistoryTab::ColumnCount;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
            return {};
        }
        const Row& row = rows_[std::size_t(index.row())];
        const int column = index.column();
        const bool count = column == HistoryTab::FramesColumn || column == HistoryTab::BytesColumn;
        switch (role) {
        case Qt::DisplayRole:
            return row.cells[std::size_t(column)];
        case Qt::ToolTipRole:
            if (column == HistoryTab::TimeColumn) {
                return fromStored(row.record.time) + QStringLiteral(" (UTC)");
            }
            if (column == HistoryTab::MessageColumn) {
                return plainTip(row.record.message);
            }
            return {};
        case Qt::TextAlignmentRole:
            return count ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        case kSortRole:
            if (column == HistoryTab::TimeColumn) {
                return fromStored(row.record.time);
            }
            if (count) {
                return qlonglong(column == HistoryTab::FramesColumn ? row.record.framesAcknowledged
                                                                    : row.record.bytesAcknowledged);
            }
            return row.cells[std::size_t(column)];
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= HistoryTab::ColumnCount) {
            return {};
        }
        static const std::array<const char*, HistoryTab::ColumnCount> kTitles = {
            "Time (local)",  "Command", "Mode", "Device", "Adapter serial", "Model",  "Firmware found",
            "Image version", "Outcome", "Step", "Frames", "Bytes",          "Message"};
        if (role == Qt::DisplayRole) {
            return QString::fromLatin1(kTitles[std::size_t(section)]);
        }
        if (role == Qt::ToolTipRole && section == HistoryTab::TimeColumn) {
            return QStringLiteral("When the command started, in this computer's local time");
        }
        return {};
    }

private:
    struct Row {
        UpdateRecord record;
        std::array<QString, HistoryTab::ColumnCount> cells;
    };

    static Row rowOf(UpdateRecord record)
    {
        Row row;
        auto& c = row.cells;
        c[HistoryTab::TimeColumn] = localTime(record.time);
        c[HistoryTab::CommandColumn] = oneLine(record.command);
        c[HistoryTab::ModeColumn] = oneLine(record.connectionMode);
        c[HistoryTab::DeviceColumn] = oneLine(record.device);
        c[HistoryTab::AdapterSerialColumn] = oneLine(record.usbSerial);
        c[HistoryTab::ModelColumn] = oneLine(record.model);
        c[HistoryTab::FirmwareFoundColumn] = oneLine(record.versionFound);
        c[HistoryTab::ImageVersionColumn] = oneLine(record.imageVersion);
        c[HistoryTab::OutcomeColumn] = oneLine(record.outcome);
        c[HistoryTab::StepColumn] = oneLine(record.step);
        // A Detect sends no frames: its counts are left blank, not 0.
        const bool transfer =
            record.command == "download" || record.framesAcknowledged > 0 || record.bytesAcknowledged > 0;
        if (transfer) {
            c[HistoryTab::FramesColumn] = QString::number(record.framesAcknowledged);
            c[HistoryTab::BytesColumn] = QString::number(record.bytesAcknowledged);
        }
        c[HistoryTab::MessageColumn] = oneLine(record.message);
        row.record = std::move(record);
        return row;
    }

    std::vector<Row> rows_;
};

// The rows whose model or adapter serial number holds the filter's text, in
// any case.
class HistoryFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setNeedle(const QString& needle)
    {
        needle_ = needle.trimmed();
        invalidateFilter();
    }
    bool filtering() const { return !needle_.isEmpty(); }

protected:
    // Records with the same key keep the history's order, newest first,
    // whichever way the column is sorted: two records of one moment, or one
    // model's records, stay in the order they happened, also after the filter
    // has taken rows out and put them back (which places them by this order,
    // not by a stable sort).
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const QVariant l = left.data(sortRole());
        const QVariant r = right.data(sortRole());
        int order = 0;
        if (l.typeId() == QMetaType::LongLong && r.typeId() == QMetaType::LongLong) {
            order = l.toLongLong() < r.toLongLong() ? -1 : l.toLongLong() > r.toLongLong() ? 1 : 0;
        } else {
            order = QString::compare(l.toString(), r.toString(), Qt::CaseInsensitive);
        }
        if (order != 0) {
            return order < 0;
        }
        return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
    }

    bool filterAcceptsRow(int sourceRow, const QModelIndex&) const override
    {
        if (needle_.isEmpty()) {
            return true;
        }
        const auto* records = static_cast<const HistoryTableModel*>(sourceModel());
        return records->cell(sourceRow, HistoryTab::ModelColumn).contains(needle_, Qt::CaseInsensitive) ||
               records->cell(sourceRow, HistoryTab::AdapterSerialColumn).contains(needle_, Qt::CaseInsensitive);
    }

private:
    QString needle_;
};

HistoryTab::HistoryTab(const HistoryLog* history, QWidget* parent)
    : QWidget(parent), history_(history), model_(new HistoryTableModel(this)), proxy_(new HistoryFilter(this)),
      table_(new QTableView(this)), filter_(new QLineEdit(this)),
      refreshButton_(new QPushButton(QStringLiteral("Refresh"), this)),
      exportButton_(new QPushButton(QStringLiteral("Export CSV\u2026"), this)), status_(new QLabel(this))
{
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(kSortRole);

    table_->setModel(proxy_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSortingEnabled(true);
    table_->sortByColumn(TimeColumn, Qt::DescendingOrder);
    // Room for what the columns hold, measured once in the table's font:
    // sizing them to their contents would read every record at each refresh.
    const QFontMetrics metrics = table_->fontMetrics();
    const auto room = [&metrics](const char* sample) {
        return metrics.horizontalAdvance(QString::fromLatin1(sample)) + 24;
    };
    table_->setColumnWidth(TimeColumn, room("2026-12-13 23:59:59"));
    table_->setColumnWidth(CommandColumn, room("download"));
    table_->setColumnWidth(ModeColumn, room("rs232"));
    table_->setColumnWidth(DeviceColumn, room("/dev/ttyUSB10"));
    table_->setColumnWidth(AdapterSerialColumn, room("FT9ABCDE"));
    table_->setColumnWidth(ModelColumn, room("HBQ5530"));
    table_->setColumnWidth(FirmwareFoundColumn, room("Firmware found"));
    table_->setColumnWidth(ImageVersionColumn, room("Image version"));
    table_->setColumnWidth(OutcomeColumn, room("outdated"));
    table_->setColumnWidth(StepColumn, room("bootloader"));
    table_->setColumnWidth(FramesColumn, room("Frames"));
    table_->setColumnWidth(BytesColumn, room("9999999"));

    filter_->setPlaceholderText(QStringLiteral("Filter by model or adapter serial number"));
    filter_->setClearButtonEnabled(true);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bar = new QHBoxLayout;
    bar->addWidget(filter_, 1);
    bar->addWidget(refreshButton_);
    bar->addWidget(exportButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        proxy_->setNeedle(text);
        updateStatus();
    });
    connect(refreshButton_, &QPushButton::clicked, this, &HistoryTab::refresh);
    connect(exportButton_, &QPushButton::clicked, this, &HistoryTab::exportWithDialog);

    if (history_ == nullptr) {
        for (QWidget* control : {static_cast<QWidget*>(filter_), static_cast<QWidget*>(refreshButton_),
                                 static_cast<QWidget*>(exportButton_)}) {
            control->setEnabled(false);
        }
    } else {
        reader_ = std::make_unique<QObject>();
        thread_.setObjectName(QStringLiteral("history-tab"));
        reader_->moveToThread(&thread_);
        thread_.start();
        startReading();
    }
    updateStatus();
}

HistoryTab::~HistoryTab()
{
    // A look under way ends first: it reads through history_, which the
    // owner takes away after the tab.
    if (thread_.isRunning()) {
        thread_.quit();
        thread_.wait();
    }
}

void HistoryTab::refresh()
{
    if (history_ == nullptr) {
        return;
    }
    if (reading_) {
        readAgain_ = true;
        return;
    }
    startReading();
}

void HistoryTab::startReading()
{
    reading_ = true;
    QMetaObject::invokeMethod(
        reader_.get(),
        [history = history_, tab = this] {
            auto reading = std::make_shared<HistoryReading>(history->recent(0, ""));
            // Dropped unread when the tab has gone meanwhile.
            QMetaObject::invokeMethod(
                tab, [tab, reading] { tab->showReading(std::move(*reading)); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void HistoryTab::showReading(HistoryReading reading)
{
    reading_ = false;
    everRead_ = true;
    warning_ = reading.warning.empty() ? QString() : readFailure(reading.warning);
    model_->setRecords(std::move(reading.records));
    updateStatus();
    if (readAgain_) {
        // Asked for while this look ran: the table is not yet up to date.
        readAgain_ = false;
        startReading();
        return;
    }
    emit refreshed();
}

void HistoryTab::updateStatus()
{
    QString text;
    const int total = model_->rowCount();
    const int shown = proxy_->rowCount();
    const QLatin1String records(total == 1 ? "record" : "records");
    if (history_ == nullptr) {
        text = QStringLiteral("No history is kept on this computer.");
    } else if (!warning_.isEmpty()) {
        text = warning_;
    } else if (!everRead_) {
        text = QStringLiteral("Reading the history\u2026");
    } else if (total == 0) {
        text = QStringLiteral("No updates recorded yet.");
    } else if (proxy_->filtering()) {
        text = QStringLiteral("Showing %1 of %2 %3").arg(shown).arg(total).arg(records);
    } else {
        text = QStringLiteral("%1 %2").arg(total).arg(records);
    }
    status_->setText(text);
}

std::vector<UpdateRecord> HistoryTab::shownRecords() const
{
    std::vector<UpdateRecord> records;
    records.reserve(std::size_t(proxy_->rowCount()));
    for (int row = 0; row < proxy_->rowCount(); ++row) {
        records.push_back(model_->record(proxy_->mapToSource(proxy_->index(row, 0)).row()));
    }
    return records;
}

bool HistoryTab::exportTo(const QString& path, QString* error) const
{
    const std::string csv = historyCsv(shownRecords());
    // Written beside the target and renamed over it when whole: a full disk
    // or a cut never leaves half a file, nor spoils an earlier export.
    const auto failed = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return failed(file.errorString());
    }
    if (file.write(csv.data(), qint64(csv.size())) != qint64(csv.size())) {
        return failed(file.errorString()); // the half-written file goes with `file`
    }
    if (!file.commit()) {
        return failed(file.errorString());
    }
    return true;
}

void HistoryTab::exportWithDialog()
{
    QFileDialog dialog(this, QStringLiteral("Export the history as CSV"),
                       QDir::home().filePath(QStringLiteral("quillon-history.csv")),
                       QStringLiteral("CSV files (*.csv);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    if (!exportTo(path, &error)) {
        QMessageBox::warning(
            this, QStringLiteral("Export CSV"),
            QStringLiteral("The history could not be exported to %1:\n%2").arg(QDir::toNativeSeparators(path), error));
    }
}

} // namespace quillon
