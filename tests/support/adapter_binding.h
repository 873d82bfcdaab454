// Binds a plug-in library's entry points by name, as the engine does, for
// tests that drive a plug-in directly.
#ifndef TELVAR_TESTS_SUPPORT_ADAPTER_BINDING_H
#define TELVAR_TESTS_SUPPORT_ADAPTER_BINDING_H

#include <type_traits>

#include "common/adapter_plugin.h"
#include "platform/loader/loader.h"

// Every entry point of the library that `windowsName` loads ("halvo.dll");
// nullptr for those it lacks, all of them when it does not load.
inline AdapterEntryPoints bindAdapterByName(const char* windowsName) {
  AdapterEntryPoints entries;
  loader::Library* library = loader::loadLibrary(windowsName);
  if (library == nullptr) return entries;
  auto bind = [library](const char* name, auto& function) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(loader::resolveByName(library, name));
  };
  bind("vostOpen", entries.open);
  bind("vostClose", entries.close);
  bind("vostSetListener", entries.setListener);
  bind("vostInitialize", entries.initialize);
  bind("vostPrepareMessage", entries.prepareMessage);
  bind("vostOnMessageSent", entries.onMessageSent);
  bind("vostApplyMessage", entries.applyMessage);
  bind("vostNextTask", entries.nextTask);
  return entries;
}

// Whether every entry point was found.
inline bool hasEveryEntryPoint(const AdapterEntryPoints& e) {
  return e.open && e.close && e.setListener && e.initialize && e.prepareMessage && e.onMessageSent &&
         e.applyMessage && e.nextTask;
}

#endif
