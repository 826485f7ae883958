#pragma once

#include <QWidget>

class QLabel;
class SnmpConfigurator;

// The machine's agent as the enabler's pages show it: a status bullet with
// the overall state (not installed, installed but stopped, running, running
// with Corvane's community), then the process state ("Running" / "Not
// Running") and the configuration state ("Configured" / "Not configured"),
// each beside its image.
class AgentStateView : public QWidget
{
    Q_OBJECT
public:
    explicit AgentStateView(QWidget *parent = nullptr);

    // Shows what the configurator reads now (it walks the process list).
    void showState(const SnmpConfigurator &configurator);

    QLabel *stateText() const { return stateText_; }
    QLabel *stateImage() const { return stateImage_; }
    QLabel *processStateText() const { return processText_; }
    QLabel *processStateImage() const { return processImage_; }
    QLabel *configurationStateText() const { return configurationText_; }
    QLabel *configurationStateImage() const { return configurationImage_; }

private:
    QLabel *stateImage_ = nullptr;
    QLabel *stateText_ = nullptr;
    QLabel *processImage_ = nullptr;
    QLabel *processText_ = nullptr;
    QLabel *configurationImage_ = nullptr;
    QLabel *configurationText_ = nullptr;
};
