#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

// How a view fills itself from the interface file of its own class name.
// An interface file (a Qt Designer .ui compiled by uic) registers its setup
// under the class name; loadViewFromNib() builds the file's content view,
// then moves its children and its layout into the receiving view, so
// layout relations with the content view become relations with the
// receiver. The content view itself stays empty, kept by the receiver.
// Outlets are found afterwards by object name (findChild).
class LoadableNib
{
public:
    using Setup = std::function<void(QWidget *contentView)>;

    LoadableNib() = delete;

    // Registers the interface file of a class (its uic setupUi, typically).
    static void registerInterface(const QString &className, Setup setup);
    static void unregisterInterface(const QString &className);
    static bool hasInterface(const QString &className);
    // The receiver's class name without namespaces.
    static QString interfaceNameFor(const QWidget *view);

    // Fills the receiver from the interface file of its class name; the
    // content view on success, nullptr (the receiver unchanged and usable)
    // when no such file is registered.
    static QWidget *loadViewFromNib(QWidget *receiver);
    // The same with an explicit setup (a generated form the class owns).
    static QWidget *loadViewFromNib(QWidget *receiver, const Setup &setup);

private:
    static QHash<QString, Setup> &registry();
};
