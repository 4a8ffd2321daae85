#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <optional>
#include <string>
#include <vector>

#include "app/port_row.h"
#include "link/connection_mode.h"

namespace quillon {

// One port on the bench and what the last run on it came to.
struct BenchEntry {
    std::string device;
    // The device with every link resolved: one port named two ways is one row.
    std::string key;
    ConnectionMode mode = ConnectionMode::Usb;
    // Named with --port: the row stays until the operator removes it. An
    // adapter's row comes and goes with the adapter.
    bool named = false;
    bool present = true;
    bool ticked = true;
    // Part of the run going on now.
    bool inRun = false;
    // What the row's last run shows (its device and serial even before one).
    PortRow row;
};

// The bench's rows for the table: one a port, a tick box on the device, the
// connection editable while no run uses the row, and the row's reason and
// cure in every cell's tool tip.
class BenchRows final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The result last: its text is the longest, and the table stretches it.
    enum Column { Device, Serial, Cable, Model, Firmware, Verdict, Progress, LoggerLeft, Result, ColumnCount };
    // The progress bar's percent, -1 for none.
    static constexpr int kPercentRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const std::vector<BenchEntry>& entries() const { return entries_; }
    const BenchEntry& entry(std::size_t i) const { return entries_.at(i); }
    // The row of device (the same device however it was named), if any.
    std::optional<std::size_t> find(const std::string& device) const;

    // A new row, ticked; its index.
    std::size_t add(BenchEntry entry);
    // Takes the row out; only for a row no run uses.
    void remove(std::size_t i);
    void setPresent(std::size_t i, bool present);
    void setTicked(std::size_t i, bool ticked);
    void setSerial(std::size_t i, const std::string& serial);
    void setInRun(std::size_t i, bool inRun);
    // What the row's run shows now.
    void show(std::size_t i, const PortRow& row);

    // The operator's words for where a logger is left and for a result.
    static QString loggerLeftText(const std::string& word);
    static QString resultText(const PortRow& row);
    // The row's reason and cure: its status text and its notes.
    static QString tip(const BenchEntry& entry);

private:
    void changed(std::size_t i);

    std::vector<BenchEntry> entries_;
};

// The progress cell as a bar with its text on it.
class ProgressDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The connection cell: a choice of the two cables while the row is idle.
class CableDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

} // namespace quillon
