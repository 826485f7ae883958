/*
 * Empty defaults, so simple tiles need not override these two calls.
 */
#include "TargetTile.h"

void TargetTile::setTextFieldTransparencies() {}

void TargetTile::handleMouseover(bool) {}
