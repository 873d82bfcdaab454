// Every statement text the system sends, spelled as its callers build
// them, run in the order a synchronization, a remote call and the table tools
// run them, with the results those callers rely on.
#include "tests/kvoe/kvoe_fixture.h"

namespace {

struct Step {
  const char* sql;
  std::vector<std::pair<int, int>> attributes;
  SQLRETURN result;
  const char* sqlState;
};

const std::pair<int, int> kHint{SQL_ATTR_CURSOR_HINT, 32};
const std::pair<int, int> kNoHint{SQL_ATTR_CURSOR_HINT, 0};
const std::pair<int, int> kPhysical{SQL_ATTR_DELETE_MODE, 1};
const std::pair<int, int> kShowDeleted{SQL_ATTR_READ_MODE, 2};
const std::pair<int, int> kNoMark{SQL_ATTR_DIRTY_MODE, 4};

TEST_F(KvoeTest, TextsOfTheSystemRunAsItsCallersExpect) {
  const Step steps[] = {
      // Database adapter: table set-up from the server's definitions.
      {"drop table ORDERS", {kHint}, -1, "42704"},
      {"CREATE TABLE ORDERS (ID INTEGER NOT NULL, ITEM CHAR(10), QTY SMALLINT, PRICE DECIMAL(8,2), "
       "DUE DATE, PRIMARY KEY (ID))", {kHint}, 0, ""},
      {"CREATE INDEX KRTIXORDERS ON ORDERS ($dirty)", {kHint}, 0, ""},
      {"CREATE INDEX KRTIXORDERS ON ORDERS ($dirty)", {kHint}, -1, "42710"},
      {"select $dirty from ORDERS where $dirty>0", {kHint, kShowDeleted}, 0, ""},
      {"select * from ORDERS", {kHint}, 0, ""},
      {"select cname, keyseq from \"KvoeSYSCOLUMNS\" where tname='ORDERS'", {kHint}, 0, ""},
      // Apply: server rows, unmarked; a denied row marked again.
      {"insert into ORDERS (ID,ITEM,QTY,PRICE,DUE) values(1,'bolt',5,1.25,'2001-10-10')", {kHint, kNoMark}, 0, ""},
      {"insert into ORDERS (ID,ITEM,QTY,PRICE,DUE) values(2,'nut',7,0.5,NULL)", {kHint, kNoMark}, 0, ""},
      {"update ORDERS set ITEM='bolts',QTY=6,PRICE=1.30,DUE=NULL where ID=1", {kHint, kNoMark}, 0, ""},
      {"update ORDERS set $dirty=3 where $dirty=0 and ID=2", {kHint, kNoMark}, 0, ""},
      {"delete from ORDERS where ID=9", {kHint, kShowDeleted, kPhysical}, 100, "02000"},
      // Local changes, then the upload's change cursor and the clearing.
      {"insert into ORDERS values(3,'washer',1,0.05,'12/31/2001')", {}, 0, ""},
      {"delete from ORDERS where ID=1", {}, 0, ""},
      {"select ID,ITEM,QTY,PRICE,DUE,$dirty from ORDERS where $dirty>0 order by $dirty", {kHint, kShowDeleted}, 0, ""},
      {"select ID,ITEM,QTY,PRICE,DUE,$dirty from ORDERS where $dirty=2 order by $dirty", {kHint, kShowDeleted}, 0, ""},
      {"delete from ORDERS where $dirty=1", {kHint, kShowDeleted, kPhysical}, 0, ""},
      {"update ORDERS set $dirty=0  where $dirty>0", {kHint, kNoMark}, 0, ""},
      {"delete from ORDERS", {kHint, kShowDeleted, kPhysical}, 0, ""},
      {"reorg table ORDERS 50 6000", {kNoHint}, 0, ""},
      // Remote query agent: a result table recreated and filled.
      {"DROP TABLE agent1234", {}, -1, "42704"},
      {"CREATE TABLE agent1234 (NAME VARCHAR(20), N INTEGER, PIC BLOB(64))", {}, 0, ""},
      {"select * from agent1234", {}, 0, ""},
      {"insert into agent1234 (NAME,N,PIC) values(?,?,?)", {kNoMark}, -1, "07002"},
      // Table tools: the import's and the export's texts.
      {"drop table STOCK", {}, -1, "42704"},
      {"CREATE TABLE STOCK (ITEM CHAR(8) NOT NULL, AT TIME, SEEN TIMESTAMP, PRIMARY KEY (ITEM))", {}, 0, ""},
      {"select * from \"KvoeSYSCOLUMNS\" where tname=?", {}, -1, "07002"},
      {"INSERT INTO STOCK VALUES('bolt','18:00:59','2002-03-14-09.05.07.000000')", {}, 0, ""},
      {"SELECT * FROM STOCK", {}, 0, ""},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(run(step.sql, step.attributes), step.result) << step.sql << " " << lastState_;
    EXPECT_EQ(lastState_, step.sqlState) << step.sql;
  }
  EXPECT_TRUE(rows("select ID from ORDERS", {kShowDeleted}).empty());
  EXPECT_EQ(rows("SELECT * FROM STOCK"), (Rows{{"bolt    ", "18:00:59", "2002-03-14-09.05.07.000000"}}));
}

}  // namespace
