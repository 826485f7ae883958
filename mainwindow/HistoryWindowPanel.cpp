/*
 * Makes the drawing lock and closing optional for implementations.
 */
#include "HistoryWindowPanel.h"

HistoryWindowPanel::~HistoryWindowPanel() = default;

void HistoryWindowPanel::grabDrawingLock() {}
void HistoryWindowPanel::closeWindow() {}
