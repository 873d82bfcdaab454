// nuvek: exports one device table to its CSV file through the table utility
// library (tools/yelmar/front_end.h).
#include "tools/yelmar/front_end.h"

int main(int argc, char** argv) {
  static const yelmar::FrontEnd kNuvek = {
      true,
      "\nThis function takes 2 required and one optional parameters"
      "\nnuvek path table_name [User Name]"
      "Path is where to store the .csv files.\n",
      148,
      "",
      "\n\nConverting data from Kelvo Anyroam to CSV format successful\n\n",
  };
  return yelmar::runFrontEnd(kNuvek, argc, argv);
}
