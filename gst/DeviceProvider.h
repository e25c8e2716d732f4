// SPDX-License-Identifier: LGPL-2.1-or-later
// The plugin's device provider (vessaro1deviceprovider,
// vessaro2deviceprovider): what gst-device-monitor-1.0 and applications list
// under Video/Source. Each device is a picture the element can be started
// for (generation 2: a channel; generation 1: the stitched picture), with its
// caps and the element's properties that select it (channel, settings-dir
// unless the element finds that folder by itself, sdk).
//
// Probing opens no card and makes no capture object, so it takes the cards
// from no pipeline, of this process or another, and holds no generation:
// - the settings file is the one the plugin's running capture uses, else
//   the one the settings rule finds (host/SettingsRule.h), read by the
//   generation's own loader (SettingsPictures.h);
// - the cards are those of the card SDK in force in the process (else the one
//   VESSARO_CARD_SDK names), asked with its query calls CGGetCardTotal and
//   CGGetCardInfo, which leave a card that snaps undisturbed; a channel whose
//   card is missing is left out.
// When the settings cannot be found or read, or the SDK cannot be used, the
// probe lists nothing and logs why (GST_DEBUG=vessaro2deviceprovider:3).
//
// Threads: probe on the application's thread that asks; the devices are
// immutable values.
#pragma once

#include <gst/gst.h>

namespace vessaro::gst {

/// Registers the provider of the plugin's generation in `plugin`. Thread: the
/// one loading the plugin.
gboolean RegisterDeviceProvider(GstPlugin* plugin);

}  // namespace vessaro::gst
