#include "CardSdk.h"

#include <vessaro/CGVideo.h>

#include "MessageBox.h"

namespace vessaro {

std::string SdkErrorText(int code) {
  const char* text = CGGetErrorString(code);
  return text != nullptr ? text : "";
}

std::string FileOpenErrorText() { return SdkErrorText(CG_ERR_FILE_OPEN); }

int WarnWhenNoCard() {
  int cardTotal = 0;
  CGGetCardTotal(&cardTotal);
  if (cardTotal < 1) win32::ShowMessageBox(win32::kCaptionErrorMessage, SdkErrorText(CG_ERR_NO_CARD));
  return cardTotal;
}

}  // namespace vessaro
