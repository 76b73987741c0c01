
Â

descriptor_subset.prototestdesc"F
FileDescriptorSet1
file (2.testdesc.FileDescriptorProtoRfile"õ
FileDescriptorProto
name (	Rname
package (	Rpackage

dependency (	R
dependency<
message_type (2.testdesc.DescriptorProtoRmessageType:
	enum_type (2.testdesc.EnumDescriptorProtoRenumType
syntax (	Rsyntax"Æ
DescriptorProto
name (	Rname4
field (2.testdesc.FieldDescriptorProtoRfield:
nested_type (2.testdesc.DescriptorProtoR
nestedType:
	enum_type (2.testdesc.EnumDescriptorProtoRenumType2
options (2.testdesc.MessageOptionsRoptions=

oneof_decl (2.testdesc.OneofDescriptorProtoR	oneofDecl"-
MessageOptions
	map_entry (RmapEntry"ã
FieldDescriptorProto
name (	Rname
extendee (	Rextendee
number (Rnumber
label (Rlabel
type (Rtype
	type_name (	RtypeName#
default_value (	RdefaultValue0
options (2.testdesc.FieldOptionsRoptions
oneof_index	 (R
oneofIndex
	json_name
 (	RjsonName'
proto3_optional (Rproto3Optional"&
FieldOptions
packed (Rpacked"*
OneofDescriptorProto
name (	Rname"c
EnumDescriptorProto
name (	Rname8
value (2".testdesc.EnumValueDescriptorProtoRvalue"F
EnumValueDescriptorProto
name (	Rname
number (Rnumber