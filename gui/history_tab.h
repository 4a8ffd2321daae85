#pragma once

#include <QString>
#include <QThread>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/history_log.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace quillon {

class HistoryTableModel;
class HistoryFilter;

// The bench window's History tab: every recorded Detect and Download, newest
// first, in a table the technician can filter by logger model or adapter
// serial number and export as CSV. It only ever reads the history; a history
// that cannot be read (locked, damaged, unreadable) is said so in the tab and
// nothing else stops.
//
// The history is read on a thread of its own: another program may hold it
// locked for seconds, and the window keeps answering meanwhile.
class HistoryTab final : public QWidget {
    Q_OBJECT

public:
    // The columns, left to right.
    enum Column {
        TimeColumn, // local time of this computer (the record keeps UTC)
        CommandColumn,
        ModeColumn,
        DeviceColumn,
        AdapterSerialColumn,
        ModelColumn,
        FirmwareFoundColumn,
        ImageVersionColumn,
        OutcomeColumn,
        StepColumn,
        FramesColumn,
        BytesColumn,
        MessageColumn,
        ColumnCount
    };

    // history: null when this computer keeps none; otherwise it outlives the
    // tab. The first look starts at once.
    explicit HistoryTab(const HistoryLog* history, QWidget* parent = nullptr);
    ~HistoryTab() override;

    // Writes the records shown now (filtered, in the order shown) as CSV to
    // path, whole or not at all. On failure error gets the reason.
    bool exportTo(const QString& path, QString* error) const;

    // The records shown now, in the order shown.
    std::vector<UpdateRecord> shownRecords() const;

    QTableView* table() const { return table_; }
    QLineEdit* filterEdit() const { return filter_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QLabel* statusLabel() const { return status_; }

public slots:
    // Reads the history again (the bench window calls it when a run ends).
    // A call while a look is under way makes one more look after it.
    void refresh();

signals:
    // A look has ended and the table shows what it found.
    void refreshed();

private:
    void startReading();
    void showReading(HistoryReading reading);
    void exportWithDialog();
    void updateStatus();

    const HistoryLog* history_;
    HistoryTableModel* model_;
    HistoryFilter* proxy_;
    QTableView* table_;
    QLineEdit* filter_;
    QPushButton* refreshButton_;
    QPushButton* exportButton_;
    QLabel* status_;

    QString warning_;
    bool reading_ = false;
    bool readAgain_ = false;
    bool everRead_ = false;
    QThread thread_;
    std::unique_ptr<QObject> reader_;
};

} // namespace quillon
