// The card SDK calls the capture objects make outside the channels: the card
// count and the SDK's error texts. Only the channel layer talks to the SDK.
#pragma once

#include <string>

namespace vessaro {

/// The SDK's text for a failure code; empty when it gives none.
std::string SdkErrorText(int code);

/// The SDK's text for a file that cannot be opened (a missing settings file).
std::string FileOpenErrorText();

/// Asks the SDK how many cards there are (the count preset to 0) and, when
/// there is none, shows the "Error message" box with the SDK's no-card text.
/// Returns the count. Host's thread.
int WarnWhenNoCard();

}  // namespace vessaro
