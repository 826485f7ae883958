/*
 * Passes the parent on and leaves all painting to QWidget.
 */
#include "WhiteBackgroundView.h"

WhiteBackgroundView::WhiteBackgroundView(QWidget *parent) : QWidget(parent) {}
