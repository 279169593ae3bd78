#include "desktop/views/ThemeLooks.h"

#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QtGlobal>

// Outside every namespace: the macro declares the resource's initialiser at the scope it is used.
static void initIndicatorPictures() { Q_INIT_RESOURCE(indicators); }

namespace tarnvik::desktop {

void markPrimary(QPushButton* button) {
    button->setProperty("primary", true);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void showCheckIndicators(QWidget* widget) {
    // The pictures are compiled into this static library; naming them here keeps the linker from
    // dropping them.
    initIndicatorPictures();
    widget->setStyleSheet(widget->styleSheet() +
                          QStringLiteral("QCheckBox::indicator, QRadioButton::indicator, QTreeView::indicator, "
                                         "QListView::indicator { width: 12px; height: 12px; border: 1px solid #94A3B8; "
                                         "border-radius: 3px; background-color: #0F172A; }"
                                         "QRadioButton::indicator { border-radius: 7px; }"
                                         "QCheckBox::indicator:checked, QRadioButton::indicator:checked, "
                                         "QTreeView::indicator:checked, QListView::indicator:checked { "
                                         "background-color: #3B82F6; border-color: #3B82F6; }"
                                         "QCheckBox::indicator:checked, QTreeView::indicator:checked, "
                                         "QListView::indicator:checked { image: url(:/indicators/check.png); }"
                                         "QCheckBox::indicator:indeterminate, QTreeView::indicator:indeterminate { "
                                         "background-color: #334155; border-color: #3B82F6; "
                                         "image: url(:/indicators/partial.png); }"
                                         "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { "
                                         "border-color: #334155; }"));
}

void letLabelsShowCard(QWidget* card) {
    card->setStyleSheet(QStringLiteral("QLabel { background-color: transparent; }"));
}

}  // namespace tarnvik::desktop
