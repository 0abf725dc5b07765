#pragma once
// A window started as the user would start it, with its settings folder and home folder
// in a temporary folder and the product's language file beside it. Message boxes are
// captured instead of shown.
#include "form1.h"

#include "common/tests/tempdir.h"

#include <QApplication>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace kmx::test
{

// One QApplication for the whole test program.
QApplication& testApplication();

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window (not yet shown); the settings folder exists when withSettingsFolder.
    TForm1& makeWindow(bool withSettingsFolder = true);
    TForm1& showWindow(bool withSettingsFolder = true);

    QString settingsFile() const;
    // What the message panel shows now (empty when hidden or on another page).
    QString panelMessage() const;

    template <typename T> T* child(const char* name) const
    {
        T* w = form->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::unique_ptr<TempDir> appData;
    std::unique_ptr<TempDir> home;
    std::unique_ptr<TForm1> form;
    QStringList errors;
    // Questions asked, and the answer given to each (No unless a test says otherwise).
    QStringList questions;
    bool questionAnswer = false;
    // Questions on closing with unsaved edits, and the answer given (discard unless a test
    // says otherwise).
    QStringList closeQuestions;
    WindowDialogs::CloseAnswer closeAnswer = WindowDialogs::Discard;
};

} // namespace kmx::test
