// The C interface of the package "reader" library (libreader.so), shared by the library and by
// the host code that loads it at run time.
//
//   SetupAssetManager(env, assetManager)  keeps a global reference to the package's
//       android.content.res.AssetManager and opens the package it serves; 0 on success,
//       -1 when the manager or its package cannot be reached. A later call replaces the first.
//   existsAsset(name)  1 when the package holds the asset `name` (relative to its assets
//       folder, "/"-separated), else 0; 0 before a successful setup and for a null name.
//
// On the device the manager is the platform's own; here it is the stand-in of the Java layer,
// which tells the package file's path through getPackagePath(), and lookups read the package's
// ZIP directory.
#pragma once

#include <jni.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MOON_READER_EXPORT __attribute__((visibility("default")))
#else
#define MOON_READER_EXPORT
#endif

extern "C" {

using ReaderSetupFn = int32_t (*)(JNIEnv* env, jobject assetManager);
using ReaderExistsFn = int32_t (*)(const char* name);

MOON_READER_EXPORT int32_t SetupAssetManager(JNIEnv* env, jobject assetManager);
MOON_READER_EXPORT int32_t existsAsset(const char* name);
}
