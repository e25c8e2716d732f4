// SPDX-License-Identifier: LGPL-2.1-or-later
#include "LoopBell.h"

#include <glib.h>

namespace vessaro::serve {

LoopBell::LoopBell(std::function<void(unsigned)> onRing) : shared_(std::make_shared<Shared>()) {
  shared_->onRing = std::move(onRing);
}

LoopBell::~LoopBell() { Close(); }

void LoopBell::Ring(unsigned bit) {
  if (!shared_->open.load()) return;
  if (shared_->pending.fetch_or(1u << bit) != 0) return;  // a call is on its way already
  // Always through an idle source, never called here: this thread may be
  // able to acquire the default context (before the loop runs, or after).
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, Dispatch, new std::shared_ptr<Shared>(shared_),
                        [](void* shared) { delete static_cast<std::shared_ptr<Shared>*>(shared); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void LoopBell::Close() { shared_->open.store(false); }

int LoopBell::Dispatch(void* data) {
  Shared& shared = **static_cast<std::shared_ptr<Shared>*>(data);
  const unsigned bits = shared.pending.exchange(0);
  if (shared.open.load() && bits != 0) shared.onRing(bits);
  return G_SOURCE_REMOVE;
}

}  // namespace vessaro::serve
