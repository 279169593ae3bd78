// What the results browser shows of a ScanResultsModel: entries whose name contains the text
// typed (or matches it as a glob when it holds * ? or [), only deleted ones, only recoverable
// ones, files modified in a range of dates, sorted by any column. The folders above a shown entry stay visible, and a check made
// through this model reaches only the entries it shows.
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

    // Whether the entry passes the filters on its own, whatever its folders or contents.
    bool passes(const scan::ScanEntry& entry) const;

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void refilter();

    ScanResultsModel* results_ = nullptr;
    QString contains_;         // set when the pattern is plain text
    QRegularExpression glob_;  // set when it is a glob
    bool deletedOnly_ = false;
    bool recoverableOnly_ = false;
    DateRange modified_;
};

}  // namespace tarnvik::desktop
