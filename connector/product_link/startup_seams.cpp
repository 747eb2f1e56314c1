/*
 * Keeps two replaceable function pointers in plain globals; each setter returns the one it
 * displaced, so a caller can put it back later.
 */
#include "connector/product_link/startup_seams.h"

namespace startup_seams {
namespace {
CreationHook g_creationHook = nullptr;
EventCreator g_eventCreator = nullptr;
}  // namespace

CreationHook SetCreationHook(CreationHook hook) {
  CreationHook previous = g_creationHook;
  g_creationHook = hook;
  return previous;
}

EventCreator SetEventCreator(EventCreator creator) {
  EventCreator previous = g_eventCreator;
  g_eventCreator = creator;
  return previous;
}

CreationHook GetCreationHook() { return g_creationHook; }

// Unlike the creation hook, the result is never null and can be called unchecked.
EventCreator GetEventCreator() { return g_eventCreator != nullptr ? g_eventCreator : &::CreateEventW; }

}  // namespace startup_seams
