// What the results browser shows of a ScanResultsModel: entries whose name, or the name of a
// folder above them, contains the text typed (or matches it as a glob when it holds * ? or [),
// only deleted ones, only recoverable ones, files modified in a range of dates, sorted by any
// column. So a folder that matches shows its whole tree, and the folders above a shown entry stay
// visible. A check made through this model reaches only the entries it shows: checking a
// matching folder checks its tree, checking a folder shown for what matches below it checks only
// that.
#pragma once

#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QString>

#include "common/DateRange.h"
#include "desktop/views/ScanResultsModel.h"

namespace tarnvik::desktop {

class ScanResultsFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ScanResultsFilterModel(QObject* parent = nullptr);

    void setResultsModel(ScanResultsModel* model);
    ScanResultsModel* resultsModel() const { return results_; }

    void setNamePattern(const QString& pattern);
    void setDeletedOnly(bool on);
    void setRecoverableOnly(bool on);
    // Files modified in the range; folders show only for what passes below them.
    void setModifiedRange(const DateRange& range);
    bool isFiltering() const;

    // Whether the entry at a row of the results model passes the filters for itself: its own
    // flags and modification time, and its name or a folder's above it; whatever lies below it.
    bool passes(const QModelIndex& sourceIndex) const;

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void refilter();
    bool nameMatches(const QString& name) const;

    ScanResultsModel* results_ = nullptr;
    QString contains_;         // set when the pattern is plain text
    QRegularExpression glob_;  // set when it is a glob
    bool deletedOnly_ = false;
    bool recoverableOnly_ = false;
    DateRange modified_;
};

}  // namespace tarnvik::desktop
