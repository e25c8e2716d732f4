// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-settings cards: the cards of a card SDK as its query call
// describes them, and the input each generation selects on each.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "CardSdk.h"

namespace vessaro::tools {

/// The input generation 2 asks for: VideoSource and SourceIndex of a
/// CardConfig.xml, `known` false when there is no file to read them from.
struct Generation2Source {
  bool known = false;
  int videoSource = 0;
  int sourceIndex = 0;
  std::string file;  // where they come from, for the listing
  std::string why;   // when not known and a folder was given: why not
};

/// VideoSource and SourceIndex of `directory`'s CardConfig.xml as the
/// library reads them; unknown without a directory, without the file, or
/// with one that cannot be read (`why` says which). Changes no state of the
/// library. Thread: any.
Generation2Source ReadGeneration2Source(const std::filesystem::path& directory);

/// Lists every card of the SDK that `calls` reaches (`sdkName` says which)
/// through CGGetCardTotal and CGGetCardInfo only: number and device, driver
/// and bus, inputs with the current one and the one each generation selects
/// (generation 1 always video source 0, index 1; generation 2 as `gen2`
/// says), the signal of the current input, the formats and sizes. Changes
/// nothing on the cards. Thread: any.
void ListCards(const sdk::CardSdkCalls& calls, const std::string& sdkName,
               const Generation2Source& gen2, std::ostream& out);

/// `vessaro-settings cards [--sdk sim|v4l2] [DIR]`: the SDK `sdkName`, or
/// when it is empty the one VESSARO_CARD_SDK chooses, as the libraries
/// choose it (sdk::ResolveCardSdk); generation 2's input from DIR's
/// CardConfig.xml, else from one in the working folder. Exit code 0, or 2
/// (with the reason on `err`) when the SDK asked for cannot be used.
int ShowCards(const std::string& sdkName, const std::filesystem::path& directory, std::ostream& out,
              std::ostream& err);

}  // namespace vessaro::tools
