#pragma once
// The running program for the metrology windows' tests: its start-up
// options and its commands by id, as the menus run them.
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "MainFrame.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

#include <string>

namespace dlv::test {

inline CDelvora32App::Options MetrologyAppOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// The main frame's action of id, its state brought up to date.
inline QAction* AppCommand(CDelvora32App& app, unsigned id) {
    app.MainFrame()->UpdateCommands();
    QAction* a = app.MainFrame()->Command(id);
    EXPECT_NE(a, nullptr) << id;
    return a;
}

// Starts the program with its main window shown and opens path (null when it cannot).
inline CDelvora32Doc* StartWith(CDelvora32App& app, const std::string& path) {
    if (!app.InitInstance({}, MetrologyAppOptions()))
        return nullptr;
    app.MainFrame()->show();
    CDelvora32Doc* doc = path.empty() ? nullptr : app.OpenDocumentFile(path);
    QApplication::processEvents();
    return doc;
}

} // namespace dlv::test
