marks.push("inside");
