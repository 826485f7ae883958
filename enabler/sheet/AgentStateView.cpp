/*
 * Lays out three rows of image and text for the overall, process and configuration state of the
 * SNMP agent. The constructor only builds empty labels; showState() fills them from a
 * configurator, and has to be called again whenever the display should change, because nothing
 * here watches the agent.
 */
#include "AgentStateView.h"

#include "AssistantImages.h"
#include "SnmpConfigurator.h"

#include <QGridLayout>
#include <QLabel>

namespace {
constexpr int ImageSize = 16;

QLabel *imageLabel(const char *name)
{
    // Made without a parent: adding the label to the grid makes it a child of the view, which then
    // owns it.
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(ImageSize, ImageSize);
    return label;
}

QLabel *textLabel(const char *name)
{
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    // Plain text keeps any markup in a message from being rendered.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

AgentStateView::AgentStateView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agentStateView"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    stateImage_ = imageLabel("agentStateImage");
    stateText_ = textLabel("agentStateText");
    processImage_ = imageLabel("processStateImage");
    processText_ = textLabel("processStateText");
    configurationImage_ = imageLabel("configurationStateImage");
    configurationText_ = textLabel("configurationStateText");
    grid->addWidget(stateImage_, 0, 0, Qt::AlignTop);
    grid->addWidget(stateText_, 0, 1);
    grid->addWidget(processImage_, 1, 0, Qt::AlignTop);
    grid->addWidget(processText_, 1, 1);
    grid->addWidget(configurationImage_, 2, 0, Qt::AlignTop);
    grid->addWidget(configurationText_, 2, 1);
    // The text column takes the spare width, so the images stay in a narrow column.
    grid->setColumnStretch(1, 1);
}

void AgentStateView::showState(const SnmpConfigurator &configurator)
{
    stateText_->setText(configurator.agentStateText());
    AssistantImages::show(stateImage_, configurator.agentStateImage(), ImageSize);
    const bool installed = configurator.snmpdInstalled();
    // Without the agent there is no process or configuration to speak of.
    processText_->setVisible(installed);
    processImage_->setVisible(installed);
    configurationText_->setVisible(installed);
    configurationImage_->setVisible(installed);
    // The texts are set even while hidden, so they are current whenever the rows are shown.
    processText_->setText(configurator.processStateText());
    AssistantImages::show(processImage_, configurator.processStateImage(), ImageSize);
    configurationText_->setText(configurator.configurationStateText());
    AssistantImages::show(configurationImage_, configurator.configurationStateImage(), ImageSize);
}
