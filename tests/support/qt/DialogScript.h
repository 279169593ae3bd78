// Answering a view's dialogs in tests: the platform prompts from queues the test fills, and the
// modal dialogs a handler runs itself, answered from inside their event loop.
#pragma once

#include <functional>

#include <QApplication>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "desktop/views/UserPrompts.h"

namespace tarnvik::testkit {

// Calls answer with the next modal dialog of type T once it runs. The answer must close it.
// The watch ends with owner, so a dialog that never ran cannot catch a later test's dialog.
template <class T>
void whenDialogRuns(QObject* owner, std::function<void(T*)> answer) {
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// Prompts answered from queues (an empty queue answers as a cancel, or No), every call recorded
// as "caption|argument".
struct PromptScript {
    QStringList directories, saveNames;
    QList<bool> questions;
    QStringList calls, warnings;
    QStringList opened;  // the folders shown in the file manager

    desktop::UserPrompts prompts() {
        desktop::UserPrompts p;
        p.existingDirectory = [this](QWidget*, const QString& caption, const QString& start) {
            calls << caption + "|" + start;
            return directories.isEmpty() ? QString() : directories.takeFirst();
        };
        p.saveFileName = [this](QWidget*, const QString& caption, const QString& proposed) {
            calls << caption + "|" + proposed;
            return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
        };
        p.question = [this](QWidget*, const QString& title, const QString& text) {
            calls << title + "|" + text;
            return !questions.isEmpty() && questions.takeFirst();
        };
        p.warning = [this](QWidget*, const QString& title, const QString&) { warnings << title; };
        p.openFolder = [this](const QString& folder) { opened << folder; };
        return p;
    }
};

}  // namespace tarnvik::testkit
