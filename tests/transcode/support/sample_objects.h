// Ready-made type trees and object data for fixtures: a sprite that reaches every decoding
// rule, textures, and whole serialized files of any generation holding them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bundle_writer.h"

namespace moon::transcode::fixtures {

TypeDesc spriteType();
// Data matching spriteType(); values listed in sample_objects.cpp.
std::vector<uint8_t> spriteData(bool bigEndian);
TypeDesc textureType();
TypeDesc buildSettingsType();

// The texture layout the reader uses for a version text (kept apart from the reader's code).
TextureLayout layoutFor(const std::string& version, int generation, bool platformMinus2 = false);

// Adds an object, choosing the type key or type index for the file's generation.
void addObject(SerializedLayout& layout, int64_t pathId, uint16_t classId, std::vector<uint8_t> data);

// A file of generation `gen` with the sprite, texture and (generation 6) build-settings
// types and, when `texture` is given, one texture object (path id 1) and one sprite (path id 2).
SerializedLayout sampleFile(int gen, bool bigEndian, const std::string& version);
void addTexture(SerializedLayout& layout, int64_t pathId, const TextureDesc& t, bool platformMinus2 = false);

}  // namespace moon::transcode::fixtures
