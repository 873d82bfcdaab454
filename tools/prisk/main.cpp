// prisk: recreates one device table from its schema file and loads its CSV
// file through the table utility library (tools/yelmar/front_end.h).
#include "tools/yelmar/front_end.h"

int main(int argc, char** argv) {
  static const yelmar::FrontEnd kPrisk = {
      false,
      "\nThis function takes 2 required and one optional parameters"
      "\nprisk path table_name [User Name]"
      "Path is where to find the .csv and .sch files.\n"
      ".\n",
      132,
      "\n",
      "Converting data from CSV to Kelvo Anyroam format successful\n\n",
  };
  return yelmar::runFrontEnd(kPrisk, argc, argv);
}
