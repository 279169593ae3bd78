/*
 * Holds the look of the widgets as one constant style sheet and applies it to the application
 * object, so that windows and dialogs need no styling calls of their own. The QWidget rule gives
 * the dark ground and light text, and narrower selectors override it by class, object name,
 * dynamic property or state. Nothing is stored between calls.
 */
#include "app/Theme.h"

#include <QApplication>
#include <QStyleFactory>

namespace tarnvik::desktop {

// The raw string starts with the line break after its opening delimiter and ends with the one
// after the last rule: 2749 characters.
QString themeStyleSheet() {
    // Where selectors are equally specific, the later rule wins, so the order matters. A primary
    // button that is hovered and pressed matches both rules and turns #1D4ED8 because :pressed
    // follows :hover. QPushButton:disabled ties with QPushButton[primary="true"], which comes
    // later and would keep its light text and blue ground; hence the separate primary :disabled
    // rule. Properties are matched when a widget is polished, so one changed afterwards needs a
    // repolish to show.
    return QStringLiteral(R"(
QWidget {
    background-color: #0F172A;
    color: #F8FAFC;
}

QMainWindow, QDialog {
    background-color: #0F172A;
}

QLabel[heading="true"] {
    font-size: 13pt;
    font-weight: 600;
    padding: 4px 0px;
}

QLabel[muted="true"] {
    color: #94A3B8;
}

QLabel#elevationBanner {
    background-color: #2b2408;
    color: #F59E0B;
    border: 1px solid #F59E0B;
    border-radius: 6px;
    padding: 8px 12px;
    margin-bottom: 4px;
}

QFrame#deviceCard {
    background-color: #1E293B;
    border: 1px solid #334155;
    border-radius: 10px;
    padding: 6px;
    margin: 4px 2px;
}

QFrame#deviceCard:hover {
    border: 1px solid #3B82F6;
}

QFrame#infoCard {
    background-color: #1E293B;
    border: 1px solid #334155;
    border-radius: 10px;
    padding: 8px 12px;
}

QLabel[cardHeading="true"] {
    color: #94A3B8;
    font-size: 8pt;
    font-weight: 600;
}

QLabel[cardValue="true"] {
    color: #F8FAFC;
    font-size: 11pt;
    font-weight: 600;
}

QListWidget {
    background-color: #1E293B;
    border: 1px solid #334155;
    border-radius: 8px;
    padding: 2px;
}

QListWidget::item {
    border-bottom: 1px solid #334155;
    padding: 2px;
}

QListWidget::item:hover {
    background-color: #24324a;
}

QScrollArea {
    border: none;
}

QProgressBar {
    background-color: #334155;
    border: none;
    border-radius: 5px;
    height: 10px;
    text-align: center;
    color: #F8FAFC;
}

QProgressBar::chunk {
    background-color: #3B82F6;
    border-radius: 5px;
}

QLineEdit, QTextEdit, QComboBox {
    background-color: #1E293B;
    border: 1px solid #334155;
    border-radius: 6px;
    color: #F8FAFC;
    padding: 4px 6px;
    selection-background-color: #3B82F6;
}

QLineEdit:focus, QTextEdit:focus, QComboBox:focus {
    border: 1px solid #3B82F6;
}

QPushButton {
    background-color: #1E293B;
    border: 1px solid #334155;
    border-radius: 6px;
    color: #F8FAFC;
    padding: 6px 14px;
}

QPushButton:hover {
    border: 1px solid #3B82F6;
}

QPushButton:disabled {
    color: #94A3B8;
}

QPushButton[primary="true"] {
    background-color: #3B82F6;
    color: #F8FAFC;
    border: none;
    border-radius: 6px;
    padding: 6px 16px;
    font-weight: 600;
}

QPushButton[primary="true"]:hover {
    background-color: #2563EB;
    border: none;
}

QPushButton[primary="true"]:pressed {
    background-color: #1D4ED8;
}

QPushButton[primary="true"]:disabled {
    background-color: #334155;
    color: #94A3B8;
}

QCheckBox {
    spacing: 6px;
}

QScrollBar:vertical {
    background: transparent;
    width: 10px;
}

QScrollBar::handle:vertical {
    background: #334155;
    border-radius: 5px;
    min-height: 24px;
}

QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
)");
}

void installTheme(QApplication& application) {
    // QApplication takes ownership of the created style, so nothing deletes it here.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // This replaces the application's whole sheet rather than adding to it; a sheet set on a
    // single widget still wins over it where they conflict.
    application.setStyleSheet(themeStyleSheet());
}

}  // namespace tarnvik::desktop
