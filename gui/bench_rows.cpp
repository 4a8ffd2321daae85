/*
 * Holds the bench window's table: one BenchEntry per device, each with the PortRow its run
 * reports, turned into each column's text, colours, check box and progress value through Qt's
 * item-model roles. Rows are matched by the device's canonical path, so two names for one device
 * share a row. Each setter changes one entry and emits dataChanged for its whole row, and add and
 * remove wrap their changes in begin/end calls so views stay in step. ProgressDelegate draws the
 * Progress column from kPercentRole, and CableDelegate edits the Cable column through EditRole,
 * which setData accepts only where flags allows it.
 */
#include "gui/bench_rows.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QLocale>
#include <QPainter>

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/colors.h"

namespace quillon {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// canonical resolves links, so a link to /dev/ttyUSB0 and /dev/ttyUSB0 itself give the same key.
// When resolving fails, for example because the device is gone, the name as given is the key.
std::string keyOf(const std::string& device)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(device, error);
    return error ? device : real.string();
}

QString cableText(ConnectionMode mode)
{
    return mode == ConnectionMode::Rs232 ? QStringLiteral("RS232 (GX110)") : QStringLiteral("USB");
}

QString progressText(const PortRow& row)
{
    // Empty when the image length is unknown, which also avoids dividing by zero, or when nothing
    // has started: percent below zero and no bytes acknowledged.
    if (row.imageLength <= 0 || (row.percent < 0 && row.bytesAcknowledged <= 0)) {
        return {};
    }
    const QLocale locale;
    // The shown percent comes from the byte counts, not from row.percent. Integer division rounds
    // down, so 30,000 of 120,000 bytes gives 25 and 119,999 gives 99.
    const int percent = static_cast<int>(row.bytesAcknowledged * 100 / row.imageLength);
    return QStringLiteral("%1% · %2 of %3 bytes · %4 frames")
        .arg(percent)
        .arg(locale.toString(static_cast<qlonglong>(row.bytesAcknowledged)))
        .arg(locale.toString(static_cast<qlonglong>(row.imageLength)))
        .arg(locale.toString(static_cast<qlonglong>(row.framesAcknowledged)));
}

QColor colourOf(const Rgb& rgb)
{
    return {rgb.red, rgb.green, rgb.blue};
}

// The result cell's background: green for a goal reached, red for a
// failure, none while running or for a run that ended short of its goal
// with nothing at fault (declined, stopped).
QVariant resultBackground(const PortRow& row)
{
    if (!row.finished) {
        return {};
    }
    if (row.reachedGoal) {
        return QBrush(colourOf(kLightGreen));
    }
    if (row.outcome == "failed") {
        return QBrush(colourOf(kLightRed));
    }
    return {};
}

} // namespace

int BenchRows::rowCount(const QModelIndex& parent) const
{
    // The model is flat: only the invisible root has rows, and no index has children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int BenchRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Each known word becomes a phrase, and an unknown word is shown as it stands.
QString BenchRows::loggerLeftText(const std::string& word)
{
    if (word == "untouched") {
        return QStringLiteral("untouched");
    }
    if (word == "bootloader_without_firmware") {
        return QStringLiteral("in its bootloader without firmware");
    }
    if (word == "part_image") {
        return QStringLiteral("in its bootloader with part of the image");
    }
    if (word == "updated") {
        return QStringLiteral("updated");
    }
    return qs(word);
}

// While running, the row shows its status. Once finished, the outcome's first letter is
// capitalised and the status follows, so "failed" with status "no answer" reads "Failed: no
// answer". When either part is empty, the other is shown alone.
QString BenchRows::resultText(const PortRow& row)
{
    if (!row.finished) {
        return qs(row.status);
    }
    QString word = qs(row.outcome);
    if (!word.isEmpty()) {
        word[0] = word[0].toUpper();
    }
    // The word first, for the eye running down the column; then what the
    // logger's run said last.
    if (!row.status.empty() && !word.isEmpty()) {
        return word + QStringLiteral(": ") + qs(row.status);
    }
    return word.isEmpty() ? qs(row.status) : word;
}

// The tooltip lists the device, marked "(gone)" when absent, then the status if any, then every
// note, one per line.
QString BenchRows::tip(const BenchEntry& entry)
{
    QStringList lines;
    lines << qs(entry.device) + (entry.present ? QString() : QStringLiteral(" (gone)"));
    if (!entry.row.status.empty()) {
        lines << qs(entry.row.status);
    }
    for (const std::string& note : entry.row.notes) {
        lines << qs(note);
    }
    return lines.join(QLatin1Char('\n'));
}

QVariant BenchRows::data(const QModelIndex& index, int role) const
{
    // The row check guards the vector index; rowCount with no argument counts the root's rows.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const BenchEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    const PortRow& row = entry.row;
    // Roles are tried in order. The tooltip and the grey text of an absent device apply to every
    // column; the other roles apply only to their own column.
    if (role == Qt::ToolTipRole) {
        return tip(entry);
    }
    if (role == Qt::CheckStateRole && index.column() == Device) {
        return entry.ticked ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::ForegroundRole && !entry.present) {
        return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    }
    if (role == Qt::BackgroundRole && index.column() == Result) {
        return resultBackground(row);
    }
    // -1 tells ProgressDelegate to draw plain text, and it is used for any row that is not in a
    // run or has finished.
    if (role == kPercentRole && index.column() == Progress) {
        return entry.inRun && !row.finished ? row.percent : -1;
    }
    // The mode travels as an int, the same value CableDelegate stores as its items' data.
    if (role == Qt::EditRole && index.column() == Cable) {
        return static_cast<int>(entry.mode);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (static_cast<Column>(index.column())) {
    case Device:
        return qs(entry.device) + (entry.present ? QString() : QStringLiteral(" (gone)"));
    case Serial:
        return qs(row.serial);
    case Cable:
        return cableText(entry.mode);
    case Model:
        return qs(row.model);
    case Firmware:
        // After an update, what the logger runs now beside what it ran.
        if (!row.imageVersion.empty()) {
            // For example "1.2 → 1.4", or "none → 1.4" when no version was found on the logger.
            return (row.versionFound.empty() ? QStringLiteral("none") : qs(row.versionFound)) + QStringLiteral(" → ") +
                   qs(row.imageVersion);
        }
        return qs(row.versionFound);
    case Verdict:
        return qs(row.verdict);
    case Progress:
        return progressText(row);
    case Result:
        return resultText(row);
    case LoggerLeft:
        return loggerLeftText(row.loggerLeft);
    // ColumnCount is not a real column, so it falls through to an empty value.
    case ColumnCount:
        break;
    }
    return {};
}

QVariant BenchRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and roles other than display go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (static_cast<Column>(section)) {
    case Device:
        return QStringLiteral("Device");
    case Serial:
        return QStringLiteral("Adapter serial");
    case Cable:
        return QStringLiteral("Cable");
    case Model:
        return QStringLiteral("Model");
    case Firmware:
        return QStringLiteral("Firmware");
    case Verdict:
        return QStringLiteral("Verdict");
    case Progress:
        return QStringLiteral("Progress");
    case Result:
        return QStringLiteral("Result");
    case LoggerLeft:
        return QStringLiteral("Logger left");
    case ColumnCount:
        break;
    }
    return {};
}

Qt::ItemFlags BenchRows::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const BenchEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    if (index.column() == Device) {
        flags |= Qt::ItemIsUserCheckable;
    }
    // An adapter is a USB adapter; another port may carry either cable.
    if (index.column() == Cable && entry.named && !entry.inRun) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool BenchRows::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid()) {
        return false;
    }
    const auto i = static_cast<std::size_t>(index.row());
    if (role == Qt::CheckStateRole && index.column() == Device) {
        // Any value other than Checked unticks the row. Ticking is always accepted, even during a
        // run.
        setTicked(i, value.toInt() == Qt::Checked);
        return true;
    }
    // flags is checked again so an edit from code cannot change the cable of a row the view would
    // not let the user edit.
    if (role == Qt::EditRole && index.column() == Cable && (flags(index) & Qt::ItemIsEditable)) {
        entries_[i].mode = static_cast<ConnectionMode>(value.toInt());
        changed(i);
        return true;
    }
    return false;
}

// The lookup is a linear search on the canonical key, so any name for a listed device finds its
// row. It returns nullopt when no row matches.
std::optional<std::size_t> BenchRows::find(const std::string& device) const
{
    const std::string key = keyOf(device);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key) {
            return i;
        }
    }
    return std::nullopt;
}

std::size_t BenchRows::add(BenchEntry entry)
{
    // The key is computed once, here, so a later change of the link's target does not move the
    // row.
    entry.key = keyOf(entry.device);
    entry.row.device = entry.device;
    const int at = rowCount();
    beginInsertRows({}, at, at);
    entries_.push_back(std::move(entry));
    endInsertRows();
    return entries_.size() - 1;
}

void BenchRows::remove(std::size_t i)
{
    // Out-of-range and in-run rows are left alone without any report. Each later row's index drops
    // by one.
    if (i >= entries_.size() || entries_[i].inRun) {
        return;
    }
    beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
}

void BenchRows::setPresent(std::size_t i, bool present)
{
    // at() throws std::out_of_range for a bad index, unlike data(), which returns an empty value.
    entries_.at(i).present = present;
    changed(i);
}

void BenchRows::setTicked(std::size_t i, bool ticked)
{
    entries_.at(i).ticked = ticked;
    changed(i);
}

void BenchRows::setSerial(std::size_t i, const std::string& serial)
{
    entries_.at(i).row.serial = serial;
    changed(i);
}

void BenchRows::setInRun(std::size_t i, bool inRun)
{
    entries_.at(i).inRun = inRun;
    changed(i);
}

void BenchRows::show(std::size_t i, const PortRow& row)
{
    PortRow next = row;
    PortRow& shown = entries_.at(i).row;
    // The adapter's serial is the window's to know even before the run
    // reads it.
    if (next.serial.empty()) {
        // A run that has not yet read the serial keeps the one the window already set through
        // setSerial.
        next.serial = shown.serial;
    }
    // The device is always the entry's own name, whatever the run reported.
    next.device = entries_[i].device;
    // Rows that stand still are not drawn again at every refresh.
    if (next == shown) {
        return;
    }
    shown = std::move(next);
    changed(i);
}

void BenchRows::changed(std::size_t i)
{
    const int r = static_cast<int>(i);
    // The whole row is marked changed, because one field can show in several columns and roles,
    // such as present in both text and colour.
    emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Any negative value, including a missing role that converts to 0... is not negative; only -1
    // from data() falls back to the style's usual plain-text drawing.
    const int percent = index.data(BenchRows::kPercentRole).toInt();
    if (percent < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A bar of our own rather than the style's: a style's bar wraps its
    // text over two lines in a table row and hides it under the fill.
    const QPalette& palette = option.palette;
    // The frame is inset from the cell so that neighbouring rows' bars do not touch.
    const QRect frame = option.rect.adjusted(2, 3, -3, -4);
    painter->save();
    painter->setPen(palette.color(QPalette::Mid));
    painter->setBrush(palette.color(QPalette::Base));
    painter->drawRect(frame);
    QRect filled = frame.adjusted(1, 1, 0, 0);
    // The fill starts inside the frame's left and top edges and is scaled by percent: 200 pixels
    // at 25 percent fills 50.
    filled.setWidth(filled.width() * percent / 100);
    painter->fillRect(filled, palette.color(QPalette::Highlight).lighter(160));
    painter->setPen(palette.color(QPalette::Text));
    const QString text =
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, frame.width() - 8);
    painter->drawText(frame, Qt::AlignCenter, text);
    painter->restore();
}

QWidget* CableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    // Each item's data is the mode as an int, matching what data() returns for the Cable column's
    // EditRole.
    box->addItem(QStringLiteral("RS232 (GX110)"), static_cast<int>(ConnectionMode::Rs232));
    box->addItem(QStringLiteral("USB"), static_cast<int>(ConnectionMode::Usb));
    return box;
}

void CableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    // findData returns -1 for a value it does not know, which leaves the box with no selection.
    box->setCurrentIndex(box->findData(index.data(Qt::EditRole)));
}

void CableDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    // Saving goes through setData, which still refuses rows that flags does not mark as editable.
    model->setData(index, box->currentData(), Qt::EditRole);
}

} // namespace quillon
