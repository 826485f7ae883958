/*
 * Gives the abstract interface's virtual destructor its single out-of-line definition.
 */
#include "MissingUsageSink.h"

MissingUsageSink::~MissingUsageSink() = default;
