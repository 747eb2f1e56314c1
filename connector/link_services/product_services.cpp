/*
 * Defines the shared services pointer, null until a link is designated through it.
 */
#include "connector/link_services/product_services.h"

link_services::ProductServices* g_pProductServices = nullptr;
