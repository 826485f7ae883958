#pragma once

#include <QString>

// A small tmpfs mounted at a folder of the test's and filled to the last
// byte once the test has put its files there: opening a file still works,
// writing it out fails with "No space left on device". Needs root
// (available() says whether it could be mounted). Unmounted when destroyed.
class FullDisk
{
public:
    explicit FullDisk(const QString &folder);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool available() const { return mounted_; }
    QString path() const { return folder_; }
    // Takes every free block (a file named "filler").
    bool fill();

private:
    QString folder_;
    bool mounted_ = false;
};
