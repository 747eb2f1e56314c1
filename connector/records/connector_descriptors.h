// The descriptors of the connector's own records (cGnxProxySettings,
// cYvCategories, cConnectorSettings), their registration list and the
// byte-vector operations their tables share.
//
// Everything is filled during module initialisation, before any export is
// called, and read-only afterwards: any thread may read it. The product
// link registers the list with the framework at start-up and unregisters it
// at shutdown.
#pragma once

#include "common/records/ser_descriptor.h"
#include "common/records/ser_vector_ops.h"

// One node of the registration list.
struct cSerDescriptorNode {
  const cSerDescriptor* descriptor;
  cSerDescriptorNode* next;
};

// Head of the registration list: cConnectorSettings, cYvCategories,
// cGnxProxySettings, in that order.
extern cSerDescriptorNode* g_serDescriptorList;

// The operations on a byte-vector field, shared by "KeyData" and "YvCategories".
extern cSerVectorOps g_byteVectorOps;

// The static descriptor table: cGnxProxySettings, cYvCategories, cConnectorSettings.
extern const cSerDescriptor g_connectorSerDescriptors[3];

// The module-wide pointers to the three descriptors.
extern const cSerDescriptor* g_pGnxProxySettingsDescriptor;
extern const cSerDescriptor* g_pYvCategoriesDescriptor;
extern const cSerDescriptor* g_pConnectorSettingsDescriptor;
