// Prints the vendor of processor 0 through the installed library, included the way the
// installed package offers it.
#include <iostream>

#include <kvCpu40/kvCpu.h>

int main() {
    kv::Ref<kv::IProcessorVendor> vendor = kv::kvCpu().GetProcessor(0)->GetVendor();
    std::cout << "processor 0: " << vendor->GetCompanyName() << "\n";
    return vendor->GetCompanyName().empty() ? 1 : 0;
}
