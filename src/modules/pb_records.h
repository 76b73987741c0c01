/* Record storage of the type database, shared by the schema and the descriptor reader. */
#ifndef MOON_MODULES_PB_RECORDS_H
#define MOON_MODULES_PB_RECORDS_H

#include <stddef.h>

#include "modules/pb_schema.h"

/* A new, undefined record named fullName (leading '.' kept); NULL when out of memory. */
PbType *pbNewType(const char *fullName, size_t len);
/* Adds t to the list and the name table; 0 when out of memory. */
int pbInsertRecord(PbSchema *s, PbType *t);
/* Frees t and everything it owns. */
void pbFreeType(PbType *t);

#endif
