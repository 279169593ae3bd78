// One small card of the detail pane: a caption in capitals above a value.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace tarnvik::desktop {

class InfoCardWidget : public QFrame {
    Q_OBJECT
public:
    // The caption is shown in upper case ("Sector size" reads "SECTOR SIZE").
    explicit InfoCardWidget(const QString& heading, QWidget* parent = nullptr);

    void setValue(const QString& text);
    QString value() const;

private:
    QLabel* valueLabel_ = nullptr;
};

}  // namespace tarnvik::desktop
