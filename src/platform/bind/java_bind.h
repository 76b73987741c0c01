// Script registration of the engine's bridge to Java: Engine.JavaClass and Engine.JavaObject.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::platform {

// Engine.JavaClass.New(name): GetStatic(field), SetStatic(field, value), CallStatic(method, ...).
// Engine.JavaObject.New(className, ...): Get(field), Set(field, value), Call(method, ...),
// GetClass(); tostring() is the object's toString(). Values cross as: nil (null or void),
// boolean, number (a whole number in the int range is an int, any other a double), string,
// and JavaObject handles; every other Java object comes back as a JavaObject.
void bindJava(vellum::Registry& r);

}  // namespace moon::platform
