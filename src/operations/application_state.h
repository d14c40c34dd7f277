#pragma once
// The one application state beside the channel engine: the selected chip, its
// option bytes and the memory images. Owned by the front end (window or
// command line) for the whole run and passed by reference.

#include <string>

#include "chips/current_chip.h"
#include "chips/family_setup.h"
#include "chips/option_bytes.h"
#include "images/memory_image.h"
#include "images/read_address.h"

namespace korvel::operations {

struct ApplicationState {
    chips::CurrentChip chip;
    chips::OptionByteBuffer optionBytes{};
    images::MemoryImage image;
    std::string productName; // ProductEdit: the object file's name, for the download
    std::string imagePath;   // where the loaded image came from (object file or project)
    std::string imageSha256; // that file's SHA-256 as it was loaded, hexadecimal; empty: none
    images::ReadAddressValues readAddress;
    std::string modelFieldText; // MCUNameEdit
    std::string windowCaption;
    // What the last project load brought that only the next project save uses.
    std::string projectProductText; // the file's product text
    bool projectSpareFlag = false;  // a display flag carried from file to file
};

// What the images need of the selected chip.
images::ImageGeometry GeometryOf(const chips::CurrentChip& chip);

} // namespace korvel::operations
