#pragma once

// The first-time setup wizard as the application controller opens it. The
// setup library provides it through AppServices; finishing it posts
// "FirstTimeSetupDidFinish".
class FirstTimeSetupWindow
{
public:
    virtual ~FirstTimeSetupWindow();

    // Back to the first page.
    virtual void resetPageIndex();
    // Show the window in front and make it key.
    virtual void showWindow() = 0;
};
