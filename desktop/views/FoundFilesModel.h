// The rows of the found-files list: one per carved file in the order found, each with its
// check state and the progress and outcome of its recovery, and the date its content gives in
// a second column, "Modified". Rows are found by the file's offset;
// a later file with the same offset takes the key over, and the earlier row stays listed but no
// longer counts as selected or receives reports.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <optional>
#include <vector>

#include "deep/FileTypes.h"
#include "desktop/services/ServiceMetaTypes.h"

namespace tarnvik::desktop {

class FoundFilesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FileColumn = 0, ModifiedColumn, ColumnCount };
    enum Role {
        ProgressRole = Qt::UserRole + 1,  // int 0..100, or -1 while no recovery runs
        StatusRole,                       // "Recovered", "Recovered with N unreadable bytes", "Failed: ...", or empty
        StatusColorRole,                  // QColor of the status text
        OpacityRole,                      // double: 0 when added, 1 after the fade-in
        FileRole,                         // the CarvedFile
        SortRole,                         // what a column sorts by: the order found, the content date
        KindRole,                         // int: the scan::FileKind of the file's type
    };
    static constexpr int kFadeInMs = 200;

    explicit FoundFilesModel(QObject* parent = nullptr);

    using QAbstractTableModel::index;
    QModelIndex index(int row) const { return index(row, FileColumn); }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void addFile(const scan::CarvedFile& file);
    void clear();
    // Reports for an offset without a row are ignored.
    void setProgress(std::uint64_t offset, int percent);
    // The verdict of the file's recovery, in green (whole), amber (with unreadable bytes) or red.
    void setOutcome(std::uint64_t offset, const recover::RecoverResult& result);
    // Checks or unchecks every keyed row, or those of one kind.
    void setAllChecked(bool checked, std::optional<scan::FileKind> kind = std::nullopt);

    int keyedCount() const { return static_cast<int>(keyed_.size()); }
    // The kind of a carved type ("jpeg": Picture); Other for a type the catalogue does not know.
    static scan::FileKind kindOf(const scan::CarvedFile& file);
    int checkedCount() const;
    // The checked keyed rows' files, in list order.
    QList<scan::CarvedFile> checkedFiles() const;
    // Whether a row added in the last kFadeInMs is still fading in.
    bool fading() const;

signals:
    void checkedCountChanged(int count);

private:
    struct Row {
        scan::CarvedFile file;
        bool checked = false;
        int progress = -1;
        QString status;
        QColor statusColor;
        qint64 addedAtMs = 0;
    };
    bool isKeyed(int row) const;
    void changed(int row);

    std::vector<Row> rows_;
    QHash<quint64, int> keyed_;  // offset -> row
    QElapsedTimer clock_;
};

}  // namespace tarnvik::desktop
