/*
 * Stands in for a real window with a visibility flag and an ordered log of call names; only show()
 * and hide() change the flag, and isVisible() reads it without being logged.
 */
#pragma once

#include "host/window_control.h"

#include <QStringList>

// A window that records what was done to it.
class FakeWindow final : public WindowControl {
public:
    bool visible = true;
    QStringList calls;

    bool isVisible() const override { return visible; }
    void show() override {
        calls << QStringLiteral("show");
        visible = true;
    }
    void hide() override {
        calls << QStringLiteral("hide");
        visible = false;
    }
    void focus() override { calls << QStringLiteral("focus"); }
    void minimize() override { calls << QStringLiteral("minimize"); }
    void restore() override { calls << QStringLiteral("restore"); }
};
