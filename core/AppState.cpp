/*
 * Defines the shared record and rebuilds it in place, keeping its address.
 */
#include "core/AppState.h"

#include <new>

AppState appState;

void resetAppState()
{
    appState.~AppState();
    new (&appState) AppState();
}
