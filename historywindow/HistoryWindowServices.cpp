/*
 * Hands the main window a closure that builds one controller per call; a null target yields no
 * window, and an empty makeHost yields a default Host.
 */
#include "HistoryWindowServices.h"

#include "MainWindowServices.h"

void registerHistoryWindowMaker(std::function<KTHistoryWindowController::Host()> makeHost)
{
    MainWindowServices::setHistoryWindowMaker(
        [makeHost = std::move(makeHost)](const std::shared_ptr<MonitoredTarget> &target)
            -> std::unique_ptr<HistoryWindowPanel> {
            if (!target)
                return nullptr;
            return std::make_unique<KTHistoryWindowController>(target, makeHost ? makeHost()
                                                                                : KTHistoryWindowController::Host{});
        });
}
