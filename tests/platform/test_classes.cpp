/*
 * Exercises TStringList through short edit sequences on one list per test, where each expected
 * index or text depends on the edits before it.
 */
#include <gtest/gtest.h>

#include "platform/pw_classes.h"

TEST(StringList, EditingAndLookup) {
  TStringList l;
  EXPECT_EQ(l.Add("b.jpg"), 0);
  l.Add("A.jpg");
  l.Insert(0, "c.jpg");
  // Index 3 equals the count here, so this insert appends.
  l.Insert(3, "Ä.jpg");
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l[0], "c.jpg");
  EXPECT_EQ(l.IndexOf("a.JPG"), 2);  // case-insensitive by default
  EXPECT_EQ(l.IndexOf("ä.jpg"), 3);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("a.JPG"), -1);
  l.SetCaseSensitive(false);
  l.Delete(0);
  EXPECT_EQ(l.Text(), "b.jpg\nA.jpg\nÄ.jpg\n");
  l.Sort();
  EXPECT_EQ(l.Text(), "A.jpg\nb.jpg\nÄ.jpg\n");
  EXPECT_THROW(l.Strings(3), EStringListError);
  // Three items remain, so 5 lies beyond even the append position.
  EXPECT_THROW(l.Insert(5, "x"), EStringListError);
  try {
    l.Delete(-1);
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
  }
}

TEST(StringList, ObjectsAndText) {
  TStringList l;
  TObject o;
  l.AddObject("x", &o);
  l.Add("y");
  EXPECT_EQ(l.Objects(0), &o);
  EXPECT_EQ(l.Objects(1), nullptr);
  // Both CRLF and LF end a line, the empty line stays as an item, and "three" counts without a
  // final break.
  l.SetText("one\r\ntwo\n\nthree");
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[0], "one");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "three");
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}
