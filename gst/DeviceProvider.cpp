// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DeviceProvider.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <vessaro/CGCardInfo.h>

#include "CardSdk.h"
#include "ChannelState.h"
#include "ClockMapping.h"
#include "PluginGeneration.h"
#include "SettingsPictures.h"
#include "SharedCapture.h"

// The category is initialised in RegisterDeviceProvider under the provider's name, so logging
// works only after registration.
GST_DEBUG_CATEGORY_STATIC(vessaro_device_debug);
#define GST_CAT_DEFAULT vessaro_device_debug

namespace vessaro::gst {
namespace {

namespace fs = std::filesystem;

/// The element's properties a device sets.
struct Selection {
  int channel = 0;          ///< -1: the stitched picture (no channel property)
  std::string settingsDir;  ///< empty: the element finds the folder itself
  std::string sdk;
};

// The GstDevice comes first so that a GstDevice pointer can be cast to this struct.
struct VessaroDevice {
  GstDevice parent;
  Selection* selection;  ///< owned: made in init, deleted in finalize
};

struct VessaroDeviceClass {
  GstDeviceClass parent;
};

struct VessaroDeviceProvider {
  GstDeviceProvider parent;
};

struct VessaroDeviceProviderClass {
  GstDeviceProviderClass parent;
};

// Set in DeviceClassInit, so finalize can chain up to the parent class.
GObjectClass* gDeviceParentClass = nullptr;

// The element comes from the plugin's own factory. The channel is set only for a channel picture,
// because the stitched picture's element has no channel property. The settings folder is set only
// when the element could not find it itself. The SDK is set on every element. Null when the
// factory is missing.
GstElement* CreateElement(GstDevice* device, const gchar* name) {
  const Selection& selection = *reinterpret_cast<VessaroDevice*>(device)->selection;
  GstElement* element = gst_element_factory_make(ThisPlugin().info.elementName, name);
  if (!element) return nullptr;
  if (selection.channel >= 0) g_object_set(element, "channel", selection.channel, nullptr);
  if (!selection.settingsDir.empty())
    g_object_set(element, "settings-dir", selection.settingsDir.c_str(), nullptr);
  g_object_set(element, "sdk", selection.sdk.c_str(), nullptr);
  return element;
}

// The Selection is deleted before the parent's finalize runs.
void DeviceFinalize(GObject* object) {
  delete reinterpret_cast<VessaroDevice*>(object)->selection;
  gDeviceParentClass->finalize(object);
}

// Every device gets a default Selection at construction, so NewDevice can assign through the
// pointer right after g_object_new.
void DeviceInit(GTypeInstance* instance, gpointer) {
  reinterpret_cast<VessaroDevice*>(instance)->selection = new Selection;
}

void DeviceClassInit(gpointer klass, gpointer) {
  gDeviceParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = DeviceFinalize;
  GST_DEVICE_CLASS(klass)->create_element = CreateElement;
}

// g_once_init_enter registers the type once even when several threads probe at the same time. The
// interned name stays valid for the life of the process.
GType DeviceType() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    // GstVessaro1Device, GstVessaro2Device: one per plugin, both may load.
    const std::string name = "GstVessaro" + std::to_string(ThisPlugin().info.number) + "Device";
    const GType registered = g_type_register_static_simple(
        GST_TYPE_DEVICE, g_intern_string(name.c_str()), sizeof(VessaroDeviceClass),
        DeviceClassInit, sizeof(VessaroDevice), DeviceInit, static_cast<GTypeFlags>(0));
    g_once_init_leave(&type, registered);
  }
  return type;
}

// The frame rate comes from StandardFrameRate, so a "sim" SDK advertises the simulator's rate and
// any other SDK gets 25/1.
GstCaps* DeviceCaps(const PromisedPicture& picture, const std::string& sdk) {
  int numerator = 0, denominator = 1;
  StandardFrameRate(sdk, numerator, denominator);
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, picture.format,
                                      "framerate", GST_TYPE_FRACTION, numerator, denominator,
                                      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  GstStructure* structure = gst_caps_get_structure(caps, 0);
  // A picture with a known width gets a fixed size. Otherwise, for the stitched picture, width and
  // height are each a range from 1 to 16384.
  if (picture.width > 0) {
    gst_structure_set(structure, "width", G_TYPE_INT, picture.width, "height", G_TYPE_INT,
                      picture.height, nullptr);
  } else {
    // The stitched picture: its size shows in the element's caps.
    gst_structure_set(structure, "width", GST_TYPE_INT_RANGE, 1, 4 * 4096, "height",
                      GST_TYPE_INT_RANGE, 1, 4 * 4096, nullptr);
  }
  return caps;
}

// For example, card 1 named vivid on /dev/video0 with a v4l2 SDK gives the display name shown
// below. With the "sim" SDK the card's own name stands alone.
GstDevice* NewDevice(const PromisedPicture& picture, const tagCG_CARD_INFO& card,
                     const fs::path& file, const Selection& selection) {
  const PluginGeneration& plugin = ThisPlugin();
  const std::string what = picture.channel >= 0 ? host::ChannelLabel(picture.channel)
                                                 : std::string("stitched picture");
  // "Vessaro channel 2 (channel=1) on simulated card 2",
  // "Vessaro channel 1 (channel=0) on card 1: vivid (/dev/video0)".
  const std::string name =
      "Vessaro " + what + " on " +
      (selection.sdk == "sim" ? std::string(card.cardName)
                              : "card " + std::to_string(card.cardNumber) + ": " + card.cardName +
                                    " (" + card.device + ")");
  // The "vessaro." fields let an application read the card, SDK, settings file and channel without
  // parsing the display name. vessaro.channel is added only for a channel picture.
  GstCaps* caps = DeviceCaps(picture, selection.sdk);
  GstStructure* properties = gst_structure_new(
      "vessaro-device", "device.api", G_TYPE_STRING, "vessaro", "device.path", G_TYPE_STRING,
      card.device, "device.driver", G_TYPE_STRING, card.driver, "device.bus", G_TYPE_STRING,
      card.bus, "vessaro.element", G_TYPE_STRING, plugin.info.elementName,
      "vessaro.settings-file", G_TYPE_STRING, file.c_str(), "vessaro.sdk", G_TYPE_STRING,
      selection.sdk.c_str(), "vessaro.card", G_TYPE_INT, card.cardNumber, nullptr);
  if (picture.channel >= 0)
    gst_structure_set(properties, "vessaro.channel", G_TYPE_INT, picture.channel, nullptr);
  GstDevice* device = GST_DEVICE(g_object_new(DeviceType(), "display-name", name.c_str(), "caps",
                                              caps, "device-class", "Video/Source", "properties",
                                              properties, nullptr));
  *reinterpret_cast<VessaroDevice*>(device)->selection = selection;
  // Once the device is built, this function drops the caps reference and the structure it made.
  gst_caps_unref(caps);
  gst_structure_free(properties);
  return device;
}

// The SDK the element would use: the one the process captured with, else
// the one VESSARO_CARD_SDK names. False, with the reason, when it cannot.
bool SdkOfProcess(std::string& name, sdk::CardSdkCalls& calls, std::string& problem) {
  // An SDK already capturing in this process wins, so the listed devices match what a new element
  // would join.
  name = SharedCapture::SdkInForce();
  if (name.empty()) {
    // Consulted only when no capture runs in the process.
    const char* asked = getenv(sdk::kCardSdkVariable);
    sdk::CardSdkKind kind;
    if (!sdk::ParseCardSdkName(asked, kind)) {
      problem = std::string(sdk::kCardSdkVariable) + "=\"" + asked + "\" names no card SDK";
      return false;
    }
    // The parsed kind is turned back into the name that ResolveCardSdk and the element's sdk
    // property take.
    name = kind == sdk::CardSdkKind::kV4l2 ? "v4l2" : "sim";
  }
  sdk::CardSdkKind kind;
  // Success is judged only by `problem` staying empty, so the caller must pass it in empty, as
  // Probe does.
  calls = sdk::ResolveCardSdk(name.c_str(), kind, problem);
  return problem.empty();
}

// Probe fails soft: every failure logs a warning and returns an empty list. A missing card only
// drops that picture.
GList* Probe(GstDeviceProvider* provider) {
  const PluginGeneration& plugin = ThisPlugin();
  std::string problem;
  Selection selection;
  sdk::CardSdkCalls calls{};
  // The selection's sdk is filled here and later copied into every device.
  if (!SdkOfProcess(selection.sdk, calls, problem)) {
    GST_WARNING_OBJECT(provider, "no devices: %s", problem.c_str());
    return nullptr;
  }
  host::SettingsChoice choice;
  // The folder of the capture already running in the process comes first, so devices describe the
  // settings in force. Otherwise the folder rule is applied.
  if (!SharedCapture::SettingsInUse(choice))
    choice = host::ChooseSettingsFolderOfThisProcess("", plugin.info.settingsFileName);
  if (!choice.found()) {
    GST_WARNING_OBJECT(provider, "no devices: %s",
                       host::NoSettingsText(choice.places, plugin.info.settingsFileName,
                                            "settings-dir")
                           .c_str());
    return nullptr;
  }
  // The user's folder and the system's are found by the element in any
  // process; any other folder goes into the device's launch line.
  if (choice.source != host::SettingsSource::kUser && choice.source != host::SettingsSource::kSystem)
    selection.settingsDir = choice.folder.string();
  // This full path goes into each device's vessaro.settings-file property.
  const fs::path file = choice.folder / plugin.info.settingsFileName;
  std::vector<PromisedPicture> pictures;
  std::vector<std::string> notes;
  // Notes are logged even when reading fails, because they usually explain the failure that
  // follows.
  const bool read = PicturesOfSettings(file, pictures, problem, notes);
  for (const std::string& note : notes) GST_WARNING_OBJECT(provider, "%s", note.c_str());
  if (!read) {
    GST_WARNING_OBJECT(provider, "no devices: %s", problem.c_str());
    return nullptr;
  }
  // `total` starts at 0, so if the call leaves it unset, every card number exceeds it and every
  // picture is skipped.
  int total = 0;
  calls.CGGetCardTotal(&total);
  GList* devices = nullptr;
  for (const PromisedPicture& picture : pictures) {
    // Channel N lies on card N + 1; the stitched picture needs card 1, whose
    // frames pace it.
    const int cardNumber = (picture.channel >= 0 ? picture.channel : 0) + 1;
    tagCG_CARD_INFO card{};
    // A card number above the total is not queried and counts as CG_ERR_NO_CARD.
    const int code =
        cardNumber <= total ? calls.CGGetCardInfo(cardNumber, &card, static_cast<int>(sizeof card))
                            : CG_ERR_NO_CARD;
    if (code != CG_OK) {
      // The label is that of channel cardNumber - 1, so the stitched picture is reported under
      // channel 0's label.
      GST_INFO_OBJECT(provider, "%s: card %d is not there (%s)",
                      host::ChannelLabel(cardNumber - 1).c_str(), cardNumber,
                      calls.CGGetErrorString(code));
      continue;
    }
    // One Selection is reused for all pictures and only the channel changes. NewDevice copies it
    // into each device, so later changes do not reach earlier devices.
    selection.channel = picture.channel;
    // Devices keep the order of the pictures in the settings.
    devices = g_list_append(devices, NewDevice(picture, card, file, selection));
  }
  return devices;
}

// The metadata strings are interned because static metadata must stay valid for as long as the
// class exists.
void ProviderClassInit(gpointer klass, gpointer) {
  GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
  provider->probe = Probe;
  const PluginGeneration& plugin = ThisPlugin();
  gst_device_provider_class_set_static_metadata(
      provider,
      g_intern_string((std::string(plugin.longName) + " devices").c_str()), "Source/Video",
      g_intern_string((std::string("Lists the pictures ") + plugin.info.elementName +
                       " can be started for, from the settings and the card SDK's query, "
                       "without opening a card")
                          .c_str()),
      "Vessaro");
}

// No instance init is needed, because the provider adds no fields to GstDeviceProvider.
GType ProviderType() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const std::string name =
        "GstVessaro" + std::to_string(ThisPlugin().info.number) + "DeviceProvider";
    const GType registered = g_type_register_static_simple(
        GST_TYPE_DEVICE_PROVIDER, g_intern_string(name.c_str()),
        sizeof(VessaroDeviceProviderClass), ProviderClassInit, sizeof(VessaroDeviceProvider),
        nullptr, static_cast<GTypeFlags>(0));
    g_once_init_leave(&type, registered);
  }
  return type;
}

}  // namespace

gboolean RegisterDeviceProvider(GstPlugin* plugin) {
  // The first 8 characters of the element name are taken, so "vessaro1src" gives
  // "vessaro1deviceprovider". The debug category has the same name.
  const std::string name = std::string(ThisPlugin().info.elementName).substr(0, 8) +
                           "deviceprovider";  // vessaro1deviceprovider
  GST_DEBUG_CATEGORY_INIT(vessaro_device_debug, g_intern_string(name.c_str()), 0,
                          "Vessaro device provider");
  return gst_device_provider_register(plugin, name.c_str(), GST_RANK_MARGINAL, ProviderType());
}

}  // namespace vessaro::gst
