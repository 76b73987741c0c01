// The language library's classes as scripts see them, in module System: GC (the script heap's
// collector and size), TimeSpan and DateTime (tick-based values, 10 000 000 ticks a second),
// Collections.StringDictionary (text keys to text values, keys compared as given), IO.Path (path
// text operations, '/' separated) and IO.File (whole-file reads and writes).
#pragma once

namespace moon::vellum {

class Registry;

// System.GC, System.TimeSpan, System.DateTime.
void bindSystemClasses(Registry& r);
// System.Collections.StringDictionary, System.IO.Path, System.IO.File.
void bindSystemCollections(Registry& r);

}  // namespace moon::vellum
